# SPDX-License-Identifier: Apache-2.0
"""The command word, the shared option rules and their exit statuses, through both commands."""

import json
import subprocess
import unittest

import harness
from harness import GET_HELP, HELP_NOTE, PUT_HELP, PUT_NO_DATA_NOTE, USAGE

FX = None
setUpModule, tearDownModule = harness.module_fixture(globals())


class DispatchTest(unittest.TestCase):
    def setUp(self):
        FX.reset()

    def check(self, cases):
        """Runs each (args, stdout, stderr, status) case with and without DEBUG=true; none of
        them may reach the service."""
        base = FX.http.base_url
        for args, stdout, stderr, status in cases:
            for env in ({"TARNEL_HOST": base}, {"TARNEL_HOST": base, "DEBUG": "true"}):
                with self.subTest(args=args, env=env):
                    result = harness.run_tarnel(args, env)
                    self.assertEqual((result.out, result.stderr, result.status),
                                     (stdout, stderr, status))
                    self.assertEqual(FX.http.requests, [])

    def test_command_word(self):
        def no_command(word, meant=None):
            """A first argument that is no command: the usage, a note and status 1."""
            note = f'tarnel: "{word}" is not a command: the commands are put and get'
            if meant:
                note += f"; did you mean tarnel {meant}?"
            return USAGE, note.encode() + b"\n", 1

        self.check([
            ([], USAGE, b"", 1),
            # The help words print the usage, and a note on where the rest of the help is.
            (["help"], USAGE, HELP_NOTE, 0),
            (["-h"], USAGE, HELP_NOTE, 0),
            (["--help", "get"], USAGE, HELP_NOTE, 0),
            (["-help"], USAGE, HELP_NOTE, 0),
            # Only exactly "--version" asks for the version; whatever follows it is ignored.
            (["--version"], b"tarnel " + harness.VERSION.encode() + b"\n", b"", 0),
            (["--version", "put", "x"], b"tarnel " + harness.VERSION.encode() + b"\n", b"", 0),
            # Any other word stores nothing: a script must not take it for success.
            (["pt", "hello"], *no_command("pt", "put")),
            (["PUT", "hello"], *no_command("PUT", "put")),
            (["GET", "x"], *no_command("GET", "get")),
            (["gte", "x"], *no_command("gte", "get")),
            (["--put", "x"], *no_command("--put", "put")),
            (["pet", "x"], *no_command("pet")),
            (["hello", "world"], *no_command("hello")),
            ([""], *no_command("")),
            (["version"], *no_command("version", "--version")),
            (["-version"], *no_command("-version", "--version")),
            (["--Version"], *no_command("--Version", "--version")),
            (["-V"], *no_command("-V", "--version")),
            (["--version="], *no_command("--version=", "--version")),
            # The word is shown escaped, as in the option parser's lines.
            (["x\x1by"], USAGE, b'tarnel: "x\\x1by" is not a command: the commands are put '
                                b"and get\n", 1),
        ])

    def test_a_word_that_is_no_command_fails_a_script(self):
        result = subprocess.run(["sh", "-c", '"$0" pt x && echo ok', harness.binary()],
                                env={"TARNEL_HOST": FX.http.base_url}, capture_output=True,
                                check=False)
        self.assertEqual((result.stdout, result.returncode), (USAGE, 1))
        self.assertEqual(FX.http.requests, [])

    def test_missing_or_extra_arguments_print_help_with_status_1(self):
        debug = (harness.log_line("DEBUG", "tarnel version: " + harness.VERSION)
                 + harness.log_line("DEBUG", "Using backend " + FX.http.base_url))
        self.check([
            (["get"], GET_HELP, b"", 1),
            (["put"], PUT_HELP, PUT_NO_DATA_NOTE, 1),
            (["get", "a", "b"], GET_HELP, b"tarnel: tarnel get takes one identifier, not 2: fetch "
                                          b"each with a tarnel get of its own\n", 1),
            (["get", "--"], GET_HELP, b"", 1),
            (["get", "-raw"], GET_HELP, b"", 1),
            # Options stop at the first word: the rest are two identifiers.
            # An option after the identifier is another identifier; a note says so.
            (["get", "abc", "-raw"], GET_HELP,
             b'tarnel: "-raw" came after the identifier, where options are not read: it was '
             b"taken as another identifier; write options first (tarnel get -raw <identifier>)\n",
             1),
            (["get", "abc", "-h"], GET_HELP,
             b'tarnel: "-h" came after the identifier, where options are not read: it was taken '
             b"as another identifier; tarnel get -h shows the help text\n", 1),
            (["put", "--"], PUT_HELP, PUT_NO_DATA_NOTE, 1),
            (["put", "-once", "-words"], PUT_HELP, PUT_NO_DATA_NOTE, 1),
            (["put", "-create", "0"], PUT_HELP,
             b"tarnel: -create 0 asks for no secret, and there is no data to store: the service "
             b"generates secrets of 1 to 100 characters (tarnel put -create 16)\n", 1),
            # -lang takes the next argument whatever it is, so this is no help request.
            (["put", "-lang", "-h"], PUT_HELP, PUT_NO_DATA_NOTE, 1),
            (["put", "-v"], debug + PUT_HELP, PUT_NO_DATA_NOTE, 1),
        ])

    def test_help_requests(self):
        spellings = [["-h"], ["--h"], ["-help"], ["--help"], ["-h=1"], ["--help=no"], ["-help="]]
        cases = []
        for command, text in (("get", GET_HELP), ("put", PUT_HELP)):
            cases += [([command, *spelling], text, b"", 0) for spelling in spellings]
            cases.append(([command, "-h", "-undefined"], text, b"", 0))
        cases += [
            (["get", "-raw", "-h", "abc"], GET_HELP, b"", 0),
            (["get", "-raw=yes", "-h"], GET_HELP, b"invalid boolean value \"yes\" for -raw: "
                                                  b"parse error\n", 2),
            (["put", "-v", "-once", "-create", "5", "--help", "data"], PUT_HELP, b"", 0),
        ]
        self.check(cases)

    def test_malformed_options(self):
        def bad(command, args, line):
            return ([command, *args], GET_HELP if command == "get" else PUT_HELP,
                    line.encode() + b"\n", 2)

        self.check([
            bad("put", ["-create", "5000000000"],
                'invalid value "5000000000" for flag -create: value out of range'),
            bad("put", ["-create=2147483648", "x"],
                'invalid value "2147483648" for flag -create: value out of range'),
            bad("put", ["--create", "-2147483649"],
                'invalid value "-2147483649" for flag -create: value out of range'),
            # Too many digits is decided before the bad character is met.
            bad("put", ["-create", "99999999999x"],
                'invalid value "99999999999x" for flag -create: value out of range'),
            bad("put", ["-create", "12x"], 'invalid value "12x" for flag -create: parse error'),
            bad("put", ["-create", "0x"], 'invalid value "0x" for flag -create: parse error'),
            bad("put", ["-create", "1.5"], 'invalid value "1.5" for flag -create: parse error'),
            bad("put", ["-create", "1__0"], 'invalid value "1__0" for flag -create: parse error'),
            bad("put", ["-create", " 5"], 'invalid value " 5" for flag -create: parse error'),
            bad("put", ["-create="], 'invalid value "" for flag -create: parse error'),
            bad("put", ["-create", 'a"b\\'],
                'invalid value "a\\"b\\\\" for flag -create: parse error'),
            bad("put", ["-create=1\t"], 'invalid value "1\\t" for flag -create: parse error'),
            bad("put", ["-create=5", "-create=6000000000"],
                'invalid value "6000000000" for flag -create: value out of range'),
            bad("put", ["-once=yes", "x"], 'invalid boolean value "yes" for -once: parse error'),
            bad("put", ["-v=TrUe", "x"], 'invalid boolean value "TrUe" for -v: parse error'),
            bad("get", ["-raw=yes", "x"], 'invalid boolean value "yes" for -raw: parse error'),
            bad("get", ["--raw=", "x"], 'invalid boolean value "" for -raw: parse error'),
            bad("put", ["-x", "hello"], "flag provided but not defined: -x"),
            bad("put", ["-lang=fr", "--Json", "hi"], "flag provided but not defined: -Json\n"
                "tarnel: did you mean --json?"),
            bad("put", ["-x", "-h"], "flag provided but not defined: -x"),
            bad("get", ["-Raw", "x"], "flag provided but not defined: -Raw\ntarnel: did you mean -raw?"),
            bad("get", ["--nope=a=b", "x"], "flag provided but not defined: -nope"),
            bad("get", ["-raw", "-v", "x"], "flag provided but not defined: -v\ntarnel: -v is an option "
                "of put, not of get: tarnel get -h shows get's options"),
            bad("get", ["---x"], "bad flag syntax: ---x"),
            bad("put", ["---x", "hi"], "bad flag syntax: ---x"),
            bad("put", ["-=x"], "bad flag syntax: -=x"),
            bad("get", ["--=", "x"], "bad flag syntax: --="),
            bad("put", ["-lang"], "flag needs an argument: -lang"),
            bad("put", ["-once", "--create"], "flag needs an argument: -create"),
            # The parser fails before -v takes effect: no debug lines.
            bad("put", ["-v", "-x", "hi"], "flag provided but not defined: -x"),
        ])

    def test_malformed_options_are_shown_escaped(self):
        """An argument from elsewhere (an identifier that begins with "-") reaches the terminal
        escaped: it can neither set the clipboard (OSC 52), clear the screen, reverse the text
        (U+202E) nor send a C1 control; printable text stays as it is."""
        cases = [
            ("-\x1b]52;c;aGk=\x07", r"flag provided but not defined: -\x1b]52;c;aGk"),
            ("--=\x1b]52;c;aGk=\x07", r"bad flag syntax: --=\x1b]52;c;aGk=\a"),
            ("-\x1b[2J\x1b[H", r"flag provided but not defined: -\x1b[2J\x1b[H"),
            ("---\x1bc", r"bad flag syntax: ---\x1bc"),
            ("-abc\u202etxt.exe", r"flag provided but not defined: -abc\u202etxt.exe"),
            ("-\u009b2J", r"flag provided but not defined: -\u009b2J"),
            ("-\udc9b2J", r"flag provided but not defined: -\x9b2J"),  # the byte 0x9b alone
            ("---\u0085x", r"bad flag syntax: ---\u0085x"),
            ("-café", "flag provided but not defined: -café"),
            ('--"\\x', 'flag provided but not defined: -"\\x'),
        ]
        for command, help_text in (("get", GET_HELP), ("put", PUT_HELP)):
            self.check([([command, arg, "x"], help_text,
                         line.encode("utf-8", "surrogateescape") + b"\n", 2)
                        for arg, line in cases])

    def test_integer_option_values(self):
        """Accepted integer forms reach the service as the number they denote."""
        for literal, number in [("16", 16), ("+5", 5), ("0x10", 16), ("0X1f", 31),
                                ("0b1_01", 5), ("0o17", 15), ("0O1_7", 15), ("010", 8),
                                ("0x_1_0", 16), ("1_0", 10), ("-0", 0)]:
            with self.subTest(literal=literal):
                FX.reset()
                result = harness.run_tarnel(["put", "-create", literal, "text"],
                                            {"TARNEL_HOST": FX.http.base_url})
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.status, 0, result.stdout)
                (request,) = FX.http.requests
                sent = json.loads(request.body)
                self.assertEqual(sent.get("create"), number or None)
                self.assertEqual(sent.get("data_value"), None if number else "text")


if __name__ == "__main__":
    unittest.main()
