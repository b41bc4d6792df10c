# SPDX-License-Identifier: Apache-2.0
"""The notes on standard error where tarnel knows that something went other than the user meant,
and the data arguments kept out of the process list. Standard output and the status are what
they always are; a note adds one line to standard error."""

import json
import os
import re
import shlex
import shutil
import subprocess
import threading
import unittest

import harness
from harness import error_line

FX = None
setUpModule, tearDownModule = harness.module_fixture(globals())

LATER = " came after the data, where options are not read: "
ADVICE = ", or -- before data that really begins with such a word\n"


class NoteCase(unittest.TestCase):
    def setUp(self):
        FX.reset()

    def run_command(self, args, base=None, **env):
        env.setdefault("TARNEL_HOST", FX.http.base_url if base is None else base)
        return harness.run_tarnel(args, env)

    def stored(self):
        """The JSON body of the one request, which stored the data."""
        (request,) = FX.http.requests
        return json.loads(request.body)


class LateOptionsTest(NoteCase):
    def test_put_options_after_the_data(self):
        # (arguments, the note's words after "tarnel: ")
        cases = [
            (["hello", "-once"], '"-once"' + LATER + "it was sent as part of the data, and the "
             "data was stored without that option; write options first (tarnel put -once <data>)"
             + ADVICE),
            # Every spelling the parser takes; a value that the option takes goes with it.
            (["a", "--once=true", "-lang", "de", "-words=1"], '"--once=true", "-lang de" and '
             '"-words=1"' + LATER + "they were sent as part of the data, and the data was stored "
             "without those options; write options first "
             "(tarnel put --once=true -lang de -words=1 <data>)" + ADVICE),
            (["a", "-h"], '"-h"' + LATER + "it was sent as part of the data; "
             "tarnel put -h shows the help text\n"),
            # With -create the words are not sent at all.
            (["-create", "8", "x", "-once"], '"-once"' + LATER + "it was left out with the data, "
             "which -create does not send, and the secret was made without that option; write "
             "options first (tarnel put -once -create <n>)\n"),
        ]
        for args, note in cases:
            with self.subTest(args=args):
                FX.reset()
                result = self.run_command(["put", *args])
                self.assertEqual((result.stderr, result.status), (b"tarnel: " + note.encode(), 0))
                self.assertRegex(result.stdout, rb"\Atarnel get \S+\ncurl \S+\n\Z")
                self.assertNotIn("once", self.stored())

    def test_the_proposed_command_means_what_was_written(self):
        """The note's command, its placeholders filled in and read by the command's own parser,
        does what the words after the data asked for: no value is left for the next word to
        fill, and none is proposed that the parser would refuse."""
        # (arguments, the values for the placeholders, what the proposed command stores)
        cases = [
            (["hello", "-create"], {"<n>": "7"}, {"create": 7}),
            (["-create", "5", "hello", "-words", "-lang"], {"<language>": "de", "<n>": "5"},
             {"create": 5, "words": True, "lang": "de"}),
            (["hello", "-once=maybe"], {"<data>": "hello"}, {"data_value": "hello", "once": True}),
            (["hello", "--create=x1", "-words"], {"<n>": "3"}, {"create": 3, "words": True}),
            (["hello", "-lang", "fr", "-words", "-once"], {"<data>": "hello"},
             {"data_value": "hello", "lang": "fr", "words": True, "once": True}),
        ]
        for args, fill, meant in cases:
            with self.subTest(args=args):
                proposed = self.proposed(["put", *args], fill)
                result = self.run_command(proposed)
                self.assertEqual((result.stderr, result.status), (b"", 0), proposed)
                stored = self.stored()
                self.assertEqual({key: stored.get(key) for key in
                                  ("data_value", "create", "once", "words", "lang")},
                                 {"data_value": None, "create": None, "once": None,
                                  "words": None, "lang": "en", **meant}, proposed)
        proposed = self.proposed(["get", "abc", "-raw=maybe"], {"<identifier>": "abc"})
        FX.http.store_data("abc", b"data")
        self.assertEqual(self.run_command(proposed).stdout, harness.raw_form("abc", b"data"))

    def proposed(self, args, fill) -> list:
        """The arguments of the command that the late-option note of `args` proposes, with each
        placeholder replaced as `fill` says; the service is reset after the run."""
        FX.reset()
        note = self.run_command(args).stderr.decode()
        FX.reset()
        command = re.search(r"write options first \(tarnel ([^)]*)\)", note)
        self.assertIsNotNone(command, note)
        words = shlex.split(command.group(1))
        self.assertEqual({word for word in words if word.startswith("<")} - {"<data>"},
                         set(fill) - {"<data>"}, note)
        return [fill.get(word, "ignored" if word == "<data>" else word) for word in words]

    def test_no_note_where_the_data_is_meant(self):
        for args in (["--", "-once", "x"], ["hello", "--", "-once"], ["hello", "-nope", "once"],
                     ["-once", "hello", "world"]):
            with self.subTest(args=args):
                FX.reset()
                result = self.run_command(["put", *args])
                self.assertEqual((result.stderr, result.status), (b"", 0))
        # A put that failed stored nothing: there is nothing to tell about options yet.
        result = self.run_command(["put", "hello", "-once"], f"http://127.0.0.1:{FX.closed_port}")
        self.assertEqual((result.stderr, result.status), (b"", 1))

    def test_get_option_after_the_identifier(self):
        result = self.run_command(["get", "abc", "-raw"])
        self.assertEqual((result.out, result.status), (harness.GET_HELP, 1))
        self.assertEqual(result.stderr, b'tarnel: "-raw" came after the identifier, where options '
                         b"are not read: it was taken as another identifier; write options first "
                         b"(tarnel get -raw <identifier>)\n")
        # After "--" the word is an identifier on purpose: two of them.
        result = self.run_command(["get", "--", "abc", "-raw"])
        self.assertEqual((result.out, result.stderr, result.status), (harness.GET_HELP, (
            b"tarnel: tarnel get takes one identifier, not 2: fetch each with a tarnel get of its "
            b"own\n"), 1))
        self.assertEqual(FX.http.requests, [])


# put's two lines, whatever the identifier.
STORED = re.compile(rb"tarnel get \S+\ncurl \S+\n")


class MistakeNotesTest(NoteCase):
    """Mistakes that standard output and the status do not show: they stay what they are, and
    one note says what went other than meant."""

    def test_notes(self):
        base = FX.http.base_url
        primary, terminal = os.openpty()
        self.addCleanup(os.close, primary)
        self.addCleanup(os.close, terminal)
        no_data = ("there is no data to store: give it after the options "
                   "(tarnel put -once <data>) or on standard input (tarnel put -once < file)")
        no_secret = ("-create %d asks for no secret, and there is no data to store: the service "
                     "generates secrets of 1 to 100 characters (tarnel put -create 16)")
        help_words = ("tarnel put -h and tarnel get -h show the commands' help texts, "
                      "tarnel --version the version, and man tarnel the manual")
        unknown_code = '-lang "xx" is none of the language codes en, de, es and fr: en was used'
        without_words = ("-lang chooses the language of the word passphrase that -words asks for, "
                         "and does nothing without -words")
        count = "tarnel get takes one identifier, not 2: fetch each with a tarnel get of its own"
        pasted = ('"tarnel get" came twice, as when a whole line is pasted after it: the '
                  "identifier is the last word (tarnel get %s)")
        api_path = ("TARNEL_HOST ends in /api/data, which tarnel adds itself: it is the service's "
                    f'base URL, here "{base}"')

        def status_line(code, reason, host=base + "/api/data"):
            return error_line(f"Failure response code from backend ({host}): {code} {reason}")

        # (arguments, TARNEL_HOST, standard input, standard output (a pattern where it holds an
        # identifier), status, the note, the number of requests sent)
        # (test_put has the other ways to give no data.)
        cases = [
            (["put", "-words"], base, terminal, harness.PUT_HELP, 1, no_data, 0),
            (["put", "-create=-7"], base, b"", harness.PUT_HELP, 1, no_secret % -7, 0),
            (["put", "-create", "101"], base, b"", status_line(400, "Bad Request", base), 1,
             "-create 101 is more than the service generates: secrets of 1 to 100 characters", 1),
            (["put", "-words", "-lang", "xx", "hi"], base, b"", STORED, 0, unknown_code, 1),
            (["put", "-lang", "de", "hi"], base, b"", STORED, 0, without_words, 1),
            (["get", "a", "b"], base, b"", harness.GET_HELP, 1, count, 0),
            (["get", "tarnel", "get", "abc"], base, b"", harness.GET_HELP, 1, pasted % "abc", 0),
            (["get", "tarnel", "get", "--", "-abc"], base, b"", harness.GET_HELP, 1,
             pasted % "-- -abc", 0),
            (["get", ""], base, b"", status_line(405, "Method Not Allowed", base), 1,
             "the identifier is empty: an unset shell variable gives that, or a command that "
             "printed nothing", 1),
            # Not the note of a mistyped identifier: the path is wrong for every identifier.
            (["get", "abc"], base + "/api/data", b"", status_line(404, "Not Found"), 1,
             api_path, 1),
            (["put", "hi"], base + "/api/data/", b"",
             status_line(405, "Method Not Allowed", base + "/api/data/"), 1, api_path, 1),
            # The service's bare 400 for no data, as an unset variable gives it.
            (["put", ""], base, b"", status_line(400, "Bad Request", base), 1,
             "the data is empty: an unset shell variable gives that, or a command that printed "
             "nothing; the service stores no empty data", 1),
            # Options before the command word: the command as it is written, without the data.
            (["-v", "put", "s3cret"], base, b"", harness.USAGE, 1,
             '"-v" is not a command: the commands are put and get; options come after the '
             "command word (tarnel put -v)", 0),
            # One slash: the line says what is wrong, the note how it is written.
            (["get", "abc"], base.replace("//", "/"), b"", error_line(
                f'Failed making api request: GET "{base.replace("//", "/")}/api/data/abc": '
                "the URL names no host"), 1,
             f'TARNEL_HOST names no host: two slashes go after "http:" ({base})', 0),
            (["-h"], base, b"", harness.USAGE, 0, help_words, 0),
            (["help"], base, b"", harness.USAGE, 0, help_words, 0),
            (["--help"], base, b"", harness.USAGE, 0, help_words, 0),
        ]
        for args, host, stdin, stdout, status, note, requests in cases:
            with self.subTest(args=args, host=host):
                FX.reset()
                result = harness.run_tarnel(args, {"TARNEL_HOST": host}, stdin=stdin)
                self.assertEqual((result.stderr, result.status),
                                 (b"tarnel: " + note.encode() + b"\n", status), result.out)
                if isinstance(stdout, bytes):
                    self.assertEqual(result.out, stdout)
                else:
                    self.assertRegex(result.out, rb"\A" + stdout.pattern + rb"\Z")
                self.assertEqual(len(FX.http.requests), requests)

    def test_options_that_the_command_lacks(self):
        """After the parser's line and the help text (status 2): which option was meant, where
        one was."""
        for args, line, note in [
            (["put", "-onse", "hi"], b"-onse", b"tarnel: did you mean -once?\n"),
            (["put", "--jsno", "hi"], b"-jsno", b"tarnel: did you mean --json?\n"),
            (["get", "-v", "abc"], b"-v",
             b"tarnel: -v is an option of put, not of get: tarnel get -h shows get's options\n"),
            (["get", "-json", "abc"], b"-json", b"tarnel: -json is an option of put, not of get: "
             b"tarnel get -h shows get's options\n"),
            (["put", "-x", "hi"], b"-x", b""),
        ]:
            with self.subTest(args=args):
                FX.reset()
                result = self.run_command(args)
                self.assertEqual(result.stderr,
                                 b"flag provided but not defined: " + line + b"\n" + note)
                self.assertEqual(result.status, 2)
                help_text = harness.PUT_HELP if args[0] == "put" else harness.GET_HELP
                self.assertEqual(result.out, help_text)
                self.assertEqual(FX.http.requests, [])

    def test_a_server_that_is_not_the_service(self):
        note = ("tarnel: the server does not take this request at that address (%d): the base "
                "URL in TARNEL_HOST may not point at the service\n")
        base = FX.http.base_url
        for status, reason in ((501, "Not Implemented"), (405, "Method Not Allowed")):
            for args in (["put", "hi"], ["get", "abc"]):
                with self.subTest(status=status, args=args):
                    FX.reset()
                    FX.http.on(harness.reply(status))
                    result = self.run_command(args)
                    self.assertEqual((result.out, result.stderr, result.status), (error_line(
                        f"Failure response code from backend ({base}): {status} {reason}"),
                        (note % status).encode(), 1))

    def test_each_note_of_lang_stands_alone(self):
        """-lang's two notes are each written where they hold; a known code with -words has
        neither."""
        for args, notes in [
            (["-lang", "es", "-words", "hi"], b""),
            (["-lang", "es", "-create", "8"], b"tarnel: -lang chooses the language of the word "
             b"passphrase that -words asks for, and does nothing without -words\n"),
            (["-lang=", "-words", "hi"],
             b'tarnel: -lang "" is none of the language codes en, de, es and fr: en was used\n'),
        ]:
            with self.subTest(args=args):
                FX.reset()
                result = self.run_command(["put", *args])
                self.assertEqual((result.stderr, result.status), (notes, 0))
                self.assertRegex(result.stdout, rb"\A" + STORED.pattern + rb"\Z")


class UnwrittenOutputTest(NoteCase):
    def run_into_full_device(self, args):
        with open("/dev/full", "wb") as full:
            return harness.run_tarnel_to(args, {"TARNEL_HOST": FX.http.base_url}, full)

    def test_get_says_the_data_was_fetched(self):
        FX.http.store_data("abc", b"the secret", once=True)
        result = self.run_into_full_device(["get", "abc"])
        self.assertEqual((result.stderr, result.status),
                         (harness.GET_UNWRITTEN % b"No space left on device", 1))
        # Read once: the service no longer has it, which is what the note warns of.
        self.assertEqual(self.run_command(["get", "abc"]).status, 1)

    def test_put_names_the_identifier(self):
        for args in (["-once", "text"], ["-json", "text"]):
            with self.subTest(args=args):
                FX.reset()
                result = self.run_into_full_device(["put", *args])
                self.assertEqual(result.status, 1)
                self.assertRegex(result.stderr,
                                 harness.PUT_UNWRITTEN % b"No space left on device")
                ident = result.stderr.split(b"tarnel get ")[1].split()[0].decode()
                fetched = self.run_command(["get", ident])
                self.assertEqual((fetched.stdout, fetched.status), (b"text", 0))

    def test_help_that_cannot_be_written_is_no_success(self):
        result = self.run_into_full_device(["put", "-h"])
        self.assertEqual((result.stderr, result.status),
                         (b"tarnel: could not write to standard output: No space left on device\n",
                          1))


class FailureNotesTest(NoteCase):
    def test_get_of_an_identifier_that_is_not_there(self):
        base = FX.http.base_url
        result = self.run_command(["get", "no-such-id"])
        self.assertEqual((result.out, result.stderr, result.status), (error_line(
            f"Failure response code from backend ({base}): 404 Not Found"),
            harness.NO_DATA_NOTE, 1))
        # Other statuses mean something else.
        FX.http.on(harness.reply(500, b"boom"))
        self.assertEqual(self.run_command(["get", "abc"]).stderr, b"")

    def test_get_given_the_url_for_curl(self):
        FX.http.store_data("abc", b"data")
        note = b"tarnel: tarnel get takes the identifier, not the URL"
        suggestion = note + b": the last part of that URL (tarnel get abc)\n"
        base = FX.http.base_url
        closed = f"http://127.0.0.1:{FX.closed_port}"
        # (URL given, the note); a path without a last segment has nothing to suggest.
        cases = [
            (f"{base}/collect/abc", suggestion),
            (f"{base}/collect/abc?x=1#y", suggestion),
            ("HTTPS://alice:S3cret@tarnel.example/collect/abc", suggestion),
            ("https://alice:S3cret@tarnel.example", note + b"\n"),
            ("https://alice:S3cret@tarnel.example/collect/", note + b"\n"),
            ("https://tarnel.example/collect/abc/", note + b"\n"),
            # The password begins with "/": the parse takes it as the path.
            ("https://alice:/S3cret@tarnel.example", note + b"\n"),
        ]
        for url, expected in cases:
            for host in (base, closed):
                with self.subTest(url=url, host=host):
                    result = self.run_command(["get", url], host)
                    self.assertEqual((result.stderr, result.status), (expected, 1))
                    # Where nothing could be sent, the line shows the URL that the identifier
                    # was joined into, with the password masked.
                    self.assertNotIn(b"S3cret", result.out)
                    if host == closed and b"alice:S3cret@" in url.encode():
                        self.assertIn(b"alice:xxxxx@tarnel.example", result.out)

    def test_base_url_with_blanks_or_quotes(self):
        base = FX.http.base_url
        masked = base.replace("http://", "http://alice:xxxxx@")
        secret = base.replace("http://", "http://alice:S3cret@")
        # (TARNEL_HOST, the note after "tarnel: TARNEL_HOST ")
        cases = [
            (" " + base, f'begins with a blank: " {base}"'),
            (base + "\n", f'ends with a blank: "{base}\\n"'),
            (f" {base} ", f'begins and ends with blanks: " {base} "'),
            (f"'{secret}'", f"is written in quotes, which are part of its value: \"'{masked}'\""),
            (f'"{base}"', f'is written in quotes, which are part of its value: "\\"{base}\\""'),
        ]
        for host, note in cases:
            for args in (["get", "abc"], ["put", "x"]):
                with self.subTest(host=host, args=args):
                    result = self.run_command(args, host)
                    self.assertEqual(result.status, 1)
                    self.assertEqual(result.stderr, f"tarnel: TARNEL_HOST {note}\n".encode())
                    # The line reads the value as it is, without a hint that would mislead.
                    self.assertRegex(result.out, rb"\AERROR \+N\.Ns Failed [^;]*\n\Z")
                    self.assertNotIn(b"S3cret", result.stdout + result.stderr)


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"),
                     "reading another user's process needs root to start it as another user")
class ProcessListTest(NoteCase):
    def test_data_arguments_are_not_in_the_process_list(self):
        """Another user reads the command line once the request has reached the service: the
        data and the identifier are gone from it, and so is their length; the program's name and
        the command word are there. Standard output is a pipe that is already full, so that the
        run cannot end before it has been read: it waits in its first write, with no deadline."""
        for args in (["put", "-once", "TOPSECRET", "TEXT"], ["put", "TOPSECRET" * 1000],
                     ["put", ""], ["get", "TOPSECRETID"]):
            with self.subTest(args=args[:1] + [arg[:20] for arg in args[1:]]):
                FX.reset()
                arrived = threading.Event()

                def noted(_handler):
                    arrived.set()
                    return False  # answered as the service answers

                FX.http.on(noted)
                reader, writer = os.pipe()
                os.set_blocking(writer, False)
                try:
                    while True:
                        os.write(writer, b"x" * 65536)
                except BlockingIOError:
                    pass
                os.set_blocking(writer, True)
                process = subprocess.Popen([harness.binary(), *args],
                                           env={"TARNEL_HOST": FX.http.base_url},
                                           stdout=writer, stderr=subprocess.DEVNULL)
                os.close(writer)
                try:
                    self.assertTrue(arrived.wait(20), "the request never arrived")
                    seen = subprocess.run(
                        ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "cat",
                         f"/proc/{process.pid}/cmdline"], capture_output=True, check=True).stdout
                finally:
                    process.kill()
                    process.wait()
                    os.close(reader)
                # One string, whatever the arguments were: no NUL for each byte they held.
                self.assertEqual(seen, harness.binary().encode() + b" " + args[0].encode() + b"\0")


if __name__ == "__main__":
    unittest.main()
