# SPDX-License-Identifier: Apache-2.0
"""tarnel put against the local service: the request bodies, the outputs of each mode, the
failures, redirects of the POST, and round trips through put and get."""

import json
import os
import re
import subprocess
import unittest
import urllib.request

import harness
from harness import WORD_COUNT, WORDS, error_line, log_line, redirect, reply

FX = None
setUpModule, tearDownModule = harness.module_fixture(globals())


def data_body(escaped: bytes, lang: bytes = b"en") -> bytes:
    """The request body for a data value whose wire form is `escaped`."""
    return (b'{"data_value":"' + escaped + b'","lang":"' + lang
            + b'","client_version":"0.1.2"}')


# A fixed 201 reply; its salt "AQID/w==" is the bytes 1 2 3 255.
REPLY = (b'{"id":"copper-lamp-elk-river","url":"https://svc.invalid/collect/copper-lamp-elk-river",'
         b'"expires":"in 24 hours","encryption":{"algorithm":"aes-256","mode":"gcm"},'
         b'"scrypt":{"salt":"AQID/w==","n":32768,"r":8,"p":1,"key_length":32}}')
REPLY_LINES = (b"tarnel get copper-lamp-elk-river\n"
               b"curl https://svc.invalid/collect/copper-lamp-elk-river\n")


def reply_debug(body: bytes) -> bytes:
    """The debug lines that follow "Making request" for the fixed REPLY."""
    return b"".join(log_line("DEBUG", line) for line in [
        f"Received response (body size {len(body)} bytes)",
        "Data passphrase: copper-lamp-elk-river",
        "Data url: https://svc.invalid/collect/copper-lamp-elk-river",
        "Data expires: in 24 hours",
        "Encryption: {Algorithm:aes-256 Mode:gcm}",
        "Scrypt: {Salt:[1 2 3 255] N:32768 R:8 P:1 KeyLength:32}",
    ])


RESULT_LINES = re.compile(rb"tarnel get (\S+)\ncurl (\S+)\n")


class PutCase(unittest.TestCase):
    def setUp(self):
        FX.reset()

    def put(self, args, base=None, **env):
        """Runs `tarnel put args` (texts or bytes) against `base` (the plain service by default)
        with only the given environment."""
        env = {key: value for key, value in env.items() if value is not None}
        env.setdefault("TARNEL_HOST", FX.http.base_url if base is None else base)
        return harness.run_tarnel([b"put", *[a if isinstance(a, bytes) else a.encode()
                                             for a in args]], env)

    def get(self, args):
        return harness.run_tarnel(["get", *args], {"TARNEL_HOST": FX.http.base_url})

    def assertOutput(self, result, stdout, status=0, stderr=b""):
        self.assertEqual((result.out, result.stderr, result.status), (stdout, stderr, status))

    def assertStored(self, result, stderr=b""):
        """The run succeeded with the two result lines; returns the identifier."""
        self.assertEqual((result.stderr, result.status), (stderr, 0), result.out)
        match = RESULT_LINES.fullmatch(result.stdout)
        self.assertIsNotNone(match, result.stdout)
        return match.group(1).decode()

    def debug_head(self, base, path="/api/data", size=None):
        """The debug lines up to "Making request" for a POST to `path` of the plain service."""
        lines = [f"tarnel version: {harness.VERSION}", f"Using backend {base}"]
        if size is not None:
            lines.append(f"Making request http://127.0.0.1:{FX.http.port}{path} "
                         f"(body size {size} bytes)")
        return b"".join(log_line("DEBUG", line) for line in lines)


LATE_ONCE_NOTE = (b'tarnel: "-once" came after the data, where options are not read: it was sent '
                  b"as part of the data, and the data was stored without that option; write "
                  b"options first (tarnel put -once <data>), or -- before data that really "
                  b"begins with such a word\n")


CREATE_101_NOTE = (b"tarnel: -create 101 is more than the service generates: secrets of 1 to 100 "
                   b"characters\n")
LANG_WITHOUT_WORDS_NOTE = (b"tarnel: -lang chooses the language of the word passphrase that "
                           b"-words asks for, and does nothing without -words\n")


def create_no_secret_note(length: int) -> bytes:
    return (b"tarnel: -create %d asks for no secret, and there is no data to store: the service "
            b"generates secrets of 1 to 100 characters (tarnel put -create 16)\n" % length)


def unknown_language_note(lang: str) -> bytes:
    return (b'tarnel: -lang "' + lang.encode() + b'" is none of the language codes en, de, es '
            b"and fr: en was used\n")


class RequestBodyTest(PutCase):
    def check_posts(self, cases):
        """Each case: (arguments, exact body, whether the service stores it, and optionally
        the notes on standard error). The request is one POST of the data path with the JSON
        content type and its exact length."""
        base = FX.http.base_url
        for args, body, stored, *note in cases:
            with self.subTest(args=args):
                FX.reset()
                result = self.put(args)
                if stored:
                    self.assertStored(result, *note)
                else:
                    self.assertOutput(result, error_line(
                        f"Failure response code from backend ({base}): 400 Bad Request"), 1,
                                      *note)
                (request,) = FX.http.requests
                self.assertEqual((request.method, request.target), ("POST", "/api/data"))
                self.assertEqual(request.body, body)
                self.assertEqual(request.header_values("Content-Type"), ["application/json"])
                self.assertEqual(request.header("Content-Length"), str(len(body)))

    def test_options_and_data(self):
        self.check_posts([
            (["a"], b'{"data_value":"a","lang":"en","client_version":"0.1.2"}', True),
            (["-words", "-once", "a", "b"],
             b'{"data_value":"a b","once":true,"words":true,"lang":"en",'
             b'"client_version":"0.1.2"}', True),
            # Words are joined by single blanks, byte for byte: nothing trimmed or quoted.
            (["", "a  b", ""], b'{"data_value":" a  b ","lang":"en","client_version":"0.1.2"}',
             True),
            (["", ""], b'{"data_value":" ","lang":"en","client_version":"0.1.2"}', True),
            # One empty word is empty data: no data member, which the service refuses.
            ([""], b'{"lang":"en","client_version":"0.1.2"}', False,
             b"tarnel: the data is empty: an unset shell variable gives that, or a command that "
             b"printed nothing; the service stores no empty data\n"),
            # Options stop at the first word; "--" ends them.
            # An option after the data goes with it, and a note says so.
            (["hello", "-once"], b'{"data_value":"hello -once","lang":"en",'
                                 b'"client_version":"0.1.2"}', True, LATE_ONCE_NOTE),
            (["--", "-once", "x"], b'{"data_value":"-once x","lang":"en",'
                                   b'"client_version":"0.1.2"}', True),
            (["-once=false", "hello"],
             b'{"data_value":"hello","lang":"en","client_version":"0.1.2"}', True),
            (["-once", "-once=0", "-words=F", "hello"],
             b'{"data_value":"hello","lang":"en","client_version":"0.1.2"}', True),
            (["--once=true", "-words=1", "hello"],
             b'{"data_value":"hello","once":true,"words":true,"lang":"en",'
             b'"client_version":"0.1.2"}', True),
            # A generated secret: the text is ignored.
            (["-create", "16", "some", "text"],
             b'{"create":16,"lang":"en","client_version":"0.1.2"}', True),
            (["-create=100"], b'{"create":100,"lang":"en","client_version":"0.1.2"}', True),
            (["-create", "1", "-once", "-words", "-lang", "es"],
             b'{"create":1,"once":true,"words":true,"lang":"es","client_version":"0.1.2"}', True),
            # The client does not check the range; the service refuses more than 100, and a
            # note gives its range.
            (["-create", "101"], b'{"create":101,"lang":"en","client_version":"0.1.2"}', False,
             CREATE_101_NOTE),
            # Zero or a negative count means no secret: the data is sent.
            (["-create", "-3", "hello"],
             b'{"data_value":"hello","lang":"en","client_version":"0.1.2"}', True),
            (["-create", "5", "-create", "0", "hello"],
             b'{"data_value":"hello","lang":"en","client_version":"0.1.2"}', True),
        ])

    def test_languages(self):
        cases = []
        for lang, sent in [("fr", "fr"), ("de", "de"), ("es", "es"), ("en", "en"), ("", "en"),
                           ("FR", "en"), ("De", "en"), ("xx", "en"), ("fr ", "en"),
                           ("-json", "en")]:
            # A code that is none of the four is named in a note.
            note = b"" if lang == sent else unknown_language_note(lang)
            cases.append((["-words", "-lang", lang, "hi"],
                          b'{"data_value":"hi","words":true,"lang":"' + sent.encode()
                          + b'","client_version":"0.1.2"}', True, note))
        # Without -words there are no words for -lang to choose.
        cases.append((["-lang=fr", "-lang=de", "hi"], data_body(b"hi", b"de"), True,
                      LANG_WITHOUT_WORDS_NOTE))
        cases.append((["-lang", "xx", "hi"], data_body(b"hi"), True,
                      unknown_language_note("xx") + LANG_WITHOUT_WORDS_NOTE))
        self.check_posts(cases)

    def test_escaping(self):
        cases = [
            (b"a<b>c&d", rb"a\u003cb\u003ec\u0026d"),
            (b'"q" \\', rb'\"q\" \\'),
            (b"\b\f\n\r\t", rb"\b\f\n\r\t"),
            (b"\x01\x0b\x1b\x1f", rb"\u0001\u000b\u001b\u001f"),
            # DEL, "/" and valid non-ASCII text (U+0085 and U+FFFD included) stay as they are.
            (b"\x7f/\xc3\xa9\xc2\x85\xef\xbf\xbd\xf0\x9f\x98\x80",
             b"\x7f/\xc3\xa9\xc2\x85\xef\xbf\xbd\xf0\x9f\x98\x80"),
            (b"\xe2\x80\xa8|\xe2\x80\xa9", rb"\u2028|\u2029"),
        ]
        self.check_posts([([data], data_body(escaped), True) for data, escaped in cases])

    def test_arguments_that_are_not_utf8(self):
        """Every byte that is not part of valid UTF-8 becomes one replacement character, and a
        note names the first one's offset in the data."""
        cases = [
            (b"\xff", rb"\ufffd", 0),
            (b"a\x80b", rb"a\ufffdb", 1),
            (b"\xe2\x80|", rb"\ufffd\ufffd|", 0),  # truncated sequence
            (b"\xc0\xaf", rb"\ufffd\ufffd", 0),  # overlong "/"
            (b"\xc3\xa9\xed\xa0\x80", b"\xc3\xa9" + rb"\ufffd\ufffd\ufffd", 2),  # surrogate
            (b"\xf4\x90\x80\x80", rb"\ufffd\ufffd\ufffd\ufffd", 0),  # above U+10FFFF
            (b"\xc3", rb"\ufffd", 0),  # cut at the end
        ]
        self.check_posts([([data], data_body(escaped), True, harness.NOT_UTF8_NOTE % offset)
                          for data, escaped, offset in cases])
        # The offset is in the data as joined; the data arguments of -create are not sent.
        self.check_posts([
            ([b"ab", b"c\xff"], data_body(rb"ab c\ufffd"), True, harness.NOT_UTF8_NOTE % 4),
            ([b"-create", b"4", b"\xff"], b'{"create":4,"lang":"en","client_version":"0.1.2"}',
             True),
        ])

    def test_long_data(self):
        # 16 words of 64 KiB (one argument may not exceed 128 KiB): 1 MiB of data.
        chunk = b"<x&y>\xc3\xa9\n\x01/"
        escaped = rb"\u003cx\u0026y\u003e" + b"\xc3\xa9" + rb"\n\u0001/"
        word = chunk * (65536 // len(chunk)) + b"z" * (65536 % len(chunk))
        word_escaped = escaped * (65536 // len(chunk)) + b"z" * (65536 % len(chunk))
        data = b" ".join([word] * 16)
        self.assertEqual(len(data), 1024 * 1024 + 15)
        body = data_body(b" ".join([word_escaped] * 16))
        ident = self.assertStored(self.put([word] * 16))
        (request,) = FX.http.requests
        self.assertEqual(request.body, body)
        self.assertOutput(self.get([ident]), data)


class OutputTest(PutCase):
    def test_modes(self):
        """The whole standard output of each mode for a fixed reply, with DEBUG in the
        environment or not."""
        base = FX.http.base_url
        size = len(data_body(b"hi"))
        verbose = self.debug_head(base, size=size) + reply_debug(REPLY)
        for args, stdout in [
            ([], REPLY_LINES),
            (["-json"], REPLY),
            (["-v"], verbose + REPLY_LINES),
            (["-v", "-json"], verbose + REPLY),
            (["--json=true", "-v=t"], verbose + REPLY),
            (["-json", "-json=false"], REPLY_LINES),
            # -json is the language text here, so the output is not JSON.
            (["-lang", "-json"], REPLY_LINES),
        ]:
            notes = (unknown_language_note("-json") + LANG_WITHOUT_WORDS_NOTE
                     if "-lang" in args else b"")
            for debug in (None, "true"):
                with self.subTest(args=args, DEBUG=debug):
                    FX.reset()
                    FX.http.on(reply(201, REPLY))
                    self.assertOutput(self.put([*args, "hi"], DEBUG=debug), stdout, 0, notes)

    def test_verbose_lines_name_the_backend_and_the_request(self):
        port = FX.http.port
        for base, shown, target, path in [
            (f"http://127.0.0.1:{port}/pre/", f"http://127.0.0.1:{port}/pre/",
             "/pre/api/data", "/pre/api/data"),
            # The request line shows the decoded path, without the query.
            (f"http://127.0.0.1:{port}/a%20b?q=1", f"http://127.0.0.1:{port}/a%20b?q=1",
             "/a%20b/api/data?q=1", "/a b/api/data"),
            # A password in the base URL is never shown.
            (f"http://user:pw-s3cret@127.0.0.1:{port}", f"http://user:xxxxx@127.0.0.1:{port}",
             "/api/data", "/api/data"),
        ]:
            with self.subTest(base=base):
                FX.reset()
                FX.http.on(reply(201, REPLY))
                result = self.put(["-v", "hi"], base)
                self.assertOutput(result, self.debug_head(shown, path, len(data_body(b"hi")))
                                  + reply_debug(REPLY) + REPLY_LINES)
                self.assertEqual([r.target for r in FX.http.requests], [target])

    def test_reply_forms(self):
        """How members of the reply reach the debug lines and the result lines."""
        for body, lines, result in [
            # Extra members are ignored, names match without regard to case, null is empty,
            # a later duplicate wins, the url is quoted where a shell would read it otherwise.
            (b'{"ID":"first","id":"x","Url":"u v%","extra":[1,{"a":null}],"expires":null,'
             b'"encryption":null,"scrypt":{"salt":"","n":-1,"r":0,"p":2147483647,'
             b'"KEY_LENGTH":7}}',
             ["Data passphrase: x", "Data url: u v%", "Data expires: ",
              "Encryption: {Algorithm: Mode:}",
              "Scrypt: {Salt:[] N:-1 R:0 P:2147483647 KeyLength:7}"],
             b"tarnel get x\ncurl 'u v%'\n"),
            (b' {"scrypt":{"salt":[0,255,16]},"id":"a b",'
             b'"encryption":{"mode":"c b c","algorithm":"\\u00e9"}}\n',
             ["Data passphrase: a b", "Data url: ", "Data expires: ",
              "Encryption: {Algorithm:\u00e9 Mode:c b c}",
              "Scrypt: {Salt:[0 255 16] N:0 R:0 P:0 KeyLength:0}"],
             b"tarnel get 'a b'\ncurl ''\n"),
        ]:
            with self.subTest(body=body):
                FX.reset()
                FX.http.on(reply(201, body))
                base = FX.http.base_url
                expected = (self.debug_head(base, size=len(data_body(b"hi")))
                            + log_line("DEBUG", f"Received response (body size {len(body)} bytes)")
                            + b"".join(log_line("DEBUG", line) for line in lines))
                self.assertOutput(self.put(["-v", "hi"]), expected + result)
                FX.reset()
                FX.http.on(reply(201, body))
                self.assertOutput(self.put(["-json", "hi"]), body)


class FailureTest(PutCase):
    def test_reply_that_does_not_decode(self):
        """The reason is the decoder's own; the body is never printed, not even with -json."""
        size = len(data_body(b"hi"))
        read_failure = rb"ERROR \+N\.Ns Failed to read api response: [^\n]+\n"
        bodies = [b"not json", b"", b"[]", b'"text"', b'{"id":"a"} {}', b'{"id":"a"',
                  b'{"id":5}', b'{"url":true}', b'{"expires":[]}', b'{"encryption":"aes"}',
                  b'{"encryption":{"mode":1}}', b'{"scrypt":{"n":"5"}}', b'{"scrypt":{"n":1.5}}',
                  b'{"scrypt":{"r":2147483648}}', b'{"scrypt":{"salt":"AQI"}}',
                  b'{"scrypt":{"salt":[256]}}',
                  b'{"id":"a","scrypt":{"key_length":"32"},"url":"u"}']
        cases = [(["-v", "hi"], body) for body in bodies]
        cases += [(args, body) for args in (["hi"], ["-json", "hi"])
                  for body in (b"not json", b'{"id":5}')]
        for args, body in cases:
            with self.subTest(body=body, args=args):
                FX.reset()
                FX.http.on(reply(201, body))
                result = self.put(args)
                self.assertEqual((result.stderr, result.status), (b"", 1), result.out)
                head = b""
                if "-v" in args:
                    head = re.escape(
                        self.debug_head(FX.http.base_url, size=size)
                        + log_line("DEBUG", f"Received response (body size {len(body)} bytes)"))
                self.assertRegex(result.out, b"^" + head + read_failure + b"$")

    def test_reply_without_an_identifier(self):
        """A reply that names nothing to fetch is no success, with -json too."""
        line = error_line('Failed to read api response: the reply holds no identifier: member '
                          '"id" is missing, null or empty')
        size = len(data_body(b"hi"))
        for body in (b"{}", b"null", b'{"id":null}', b'{"id":""}',
                     b'{"id":"a","url":"u","id":""}', b'{"url":"https://x/collect/a"}'):
            for args in (["hi"], ["-json", "hi"], ["-v", "hi"]):
                with self.subTest(body=body, args=args):
                    FX.reset()
                    FX.http.on(reply(201, body))
                    head = b""
                    if "-v" in args:
                        head = self.debug_head(FX.http.base_url, size=size) + log_line(
                            "DEBUG", f"Received response (body size {len(body)} bytes)")
                    self.assertOutput(self.put(args), head + line, 1)
                    self.assertEqual(len(FX.http.requests), 1)

    def test_unexpected_status(self):
        base = FX.http.base_url
        for code, reason in [(200, "OK"), (202, "Accepted"), (204, "No Content"),
                             (400, "Bad Request"), (404, "Not Found"), (409, "Conflict"),
                             (500, "Internal Server Error"), (299, "")]:
            for args in (["hi"], ["-v", "-json", "hi"]):
                with self.subTest(code=code, args=args):
                    FX.reset()
                    FX.http.on(reply(code, REPLY))
                    head = b""
                    if "-v" in args:
                        head = self.debug_head(base, size=len(data_body(b"hi")))
                    self.assertOutput(self.put(args), head + error_line(
                        f"Failure response code from backend ({base}): {code} {reason}"), 1)

    def test_service_not_reached(self):
        base = f"http://127.0.0.1:{FX.closed_port}"
        result = self.put(["hi"], base)
        self.assertEqual((result.stderr, result.status), (b"", 1))
        self.assertRegex(result.out, rb'^ERROR \+N\.Ns Failed making api request: POST "'
                         + re.escape(base.encode()) + rb'/api/data": [^\n]+\n$')


class RedirectTest(PutCase):
    def test_redirected_post(self):
        """301, 302 and 303 are followed by a GET without body, which must be answered with 201;
        307 and 308 send the POST and its body again, here to the service's data path under a
        prefix, which stores the data."""
        base = FX.http.base_url
        body = data_body(b"hi")
        # (code, location, behaviour at the location, methods, output and status; None when
        # the service stores the data)
        for code, location, answer, methods, expected in [
            (303, "/elsewhere", reply(201, REPLY), ["POST", "GET"], (REPLY_LINES, 0)),
            (301, "/elsewhere", reply(201, REPLY), ["POST", "GET"], (REPLY_LINES, 0)),
            (302, "/elsewhere", reply(201, REPLY), ["POST", "GET"], (REPLY_LINES, 0)),
            (303, "/elsewhere", reply(200, REPLY), ["POST", "GET"], (error_line(
                f"Failure response code from backend ({base}): 200 OK"), 1)),
            # The data path itself does not take a GET.
            (303, "/api/data", None, ["POST", "GET"], (error_line(
                f"Failure response code from backend ({base}): 405 Method Not Allowed"), 1)),
            (307, "/moved/api/data", None, ["POST", "POST"], None),
            (308, "/moved/api/data", None, ["POST", "POST"], None),
        ]:
            with self.subTest(code=code, location=location):
                FX.reset()
                FX.http.on(redirect(code, location, b"moved"), path="/api/data", times=1)
                if answer is not None:
                    FX.http.on(answer, path=location)
                result = self.put(["hi"])
                if expected is None:
                    ident = self.assertStored(result)
                    self.assertEqual(FX.http.stored(ident).data, b"hi")
                else:
                    self.assertOutput(result, *expected)
                requests = FX.http.requests
                self.assertEqual([(r.method, r.target) for r in requests],
                                 list(zip(methods, ["/api/data", location])))
                for request in requests:
                    self.assertEqual(request.header_values("Content-Type"), ["application/json"])
                    self.assertEqual(request.body, body if request.method == "POST" else b"")


class RoundTripTest(PutCase):
    def test_put_then_get(self):
        # (put arguments, data that get prints, once only)
        for args, data, once in [
            (["my", "secret", "text"], b"my secret text", False),
            (["-once", "gone", "after", "one"], b"gone after one", True),
            (["a<b>&\t\"\\", "\xe9t\xe9"], "a<b>&\t\"\\ \xe9t\xe9".encode(), False),
            # Invalid UTF-8 is stored as the replacement character; a note says so.
            ([b"a\xffb"], b"a\xef\xbf\xbdb", False),
        ]:
            with self.subTest(args=args):
                FX.reset()
                note = harness.NOT_UTF8_NOTE % 1 if args == [b"a\xffb"] else b""
                ident = self.assertStored(self.put(args), note)
                self.assertOutput(self.get([ident]), data)
                if once:
                    self.assertOutput(self.get([ident]), error_line(
                        f"Failure response code from backend ({FX.http.base_url}): "
                        "404 Not Found"), 1,
                                      harness.NO_DATA_NOTE)
                else:
                    self.assertOutput(self.get([ident]), data)

    def test_word_passphrases_in_each_language(self):
        for lang in ("en", "de", "es", "fr", "FR"):
            with self.subTest(lang=lang):
                FX.reset()
                note = b"" if lang in WORDS else unknown_language_note(lang)
                ident = self.assertStored(self.put(["-words", "-once", "-lang", lang, "w"]),
                                          note)
                words = ident.split("-")
                self.assertEqual(len(words), WORD_COUNT, ident)
                self.assertTrue(set(words) <= set(WORDS[lang if lang in WORDS else "en"]),
                                ident)
                self.assertOutput(self.get([ident]), b"w")
                self.assertEqual(self.get([ident]).status, 1)

    def test_generated_secret(self):
        for once in (False, True):
            with self.subTest(once=once):
                FX.reset()
                ident = self.assertStored(
                    self.put(["-create", "24", *(["-once"] if once else []), "ignored"]))
                secret = self.get([ident])
                self.assertEqual((secret.stderr, secret.status), (b"", 0))
                self.assertRegex(secret.stdout, rb"^[A-Za-z0-9]{24}$")
                again = self.get([ident])
                if once:
                    self.assertOutput(again, error_line(
                        f"Failure response code from backend ({FX.http.base_url}): "
                        "404 Not Found"), 1,
                                      harness.NO_DATA_NOTE)
                else:
                    self.assertOutput(again, secret.stdout)

    def test_json_output_and_curl_url(self):
        """The -json output is the service's reply as it is; the printed url fetches the data."""
        result = self.put(["-json", "fetch", "me"])
        self.assertEqual((result.stderr, result.status), (b"", 0))
        self.assertFalse(result.stdout.endswith(b"\n"), result.stdout)
        reply_json = json.loads(result.stdout)
        self.assertEqual(FX.http.stored(reply_json["id"]).data, b"fetch me")
        plain = self.put(["fetch", "me", "again"])
        self.assertStored(plain)
        url = RESULT_LINES.fullmatch(plain.stdout).group(2).decode()
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(url, timeout=60) as response:
            self.assertEqual(response.read(), b"fetch me again")

    def test_over_https(self):
        result = self.put(["-once", "tls"], FX.https.base_url, SSL_CERT_FILE=FX.pki.ca)
        ident = self.assertStored(result)
        self.assertEqual(FX.https.stored(ident).data, b"tls")


class StandardInputTest(PutCase):
    """Without data arguments and without -create, the data is the whole of standard input when
    it is not a terminal."""

    def put_from(self, stdin, args=()):
        """`tarnel put args` with standard input as run_tarnel takes it, or from the file at the
        path `stdin`."""
        if isinstance(stdin, str):
            with open(stdin, "rb") as file:
                return self.put_from(file, args)
        return harness.run_tarnel(["put", *args], {"TARNEL_HOST": FX.http.base_url},
                                  stdin=stdin)

    def test_data_is_standard_input_byte_for_byte(self):
        text = b"  two lines,\nkept exactly as they are \n\n"
        large = bytes(range(0x20, 0x7f)) * (6 * 1024 * 1024 // 95)  # about 6 MiB of text
        # NUL and the other controls, DEL, characters of every length, the astral ones included,
        # and a final newline.
        utf8 = (bytes(range(0x00, 0x20)) + b"\x7f\xc2\x80\xc3\xa9\xe2\x80\xa8\xef\xbf\xbd"
                b"\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf\n")
        # (name, standard input, arguments, data stored)
        cases = [
            ("pipe", text, [], text),
            ("file", FX.file("secret.txt", text), [], text),
            ("several MiB", large, ["-once"], large),
            ("every kind of UTF-8 text", utf8, [], utf8),
            # "-" stays the one-character data.
            ("arguments win", b"from stdin", ["-"], b"-"),
        ]
        for name, stdin, args, stored in cases:
            with self.subTest(name):
                FX.reset()
                ident = self.assertStored(self.put_from(stdin, args))
                self.assertEqual(FX.http.stored(ident).data, stored)
                self.assertEqual(FX.http.stored(ident).once, "-once" in args)
                # And back, as get prints it.
                self.assertOutput(self.get([ident]), stored)
        with self.subTest("the wire form of NUL"):
            FX.reset()
            self.assertStored(self.put_from(b"a\0b"))
            self.assertEqual(FX.http.requests[0].body, data_body(b"a\\u0000b"))

    def test_input_that_is_not_utf8_is_refused(self):
        """Bytes that the record would store as U+FFFD end the run before anything is sent."""
        key = bytes(range(256))  # a binary file: 0x80 is the first byte outside UTF-8
        # (standard input, the offset of the first byte that is not part of a UTF-8 character)
        cases = [(b"\xff", 0), (b"ab\xfe", 2), (b"\xc3\xa9\xc3", 2),  # cut at the end
                 (b"ok\xed\xa0\x80 surrogate", 2), (b"\xc0\xaf overlong", 0),
                 (b"x" * (1 << 20) + b"\x80", 1 << 20), (FX.file("key.bin", key), 0x80)]
        verbose = self.debug_head(FX.http.base_url)
        for stdin, offset in cases:
            for args, head in (([], b""), (["-once"], b""), (["-json"], b""), (["-v"], verbose)):
                with self.subTest(offset=offset, args=args):
                    FX.reset()
                    self.assertOutput(self.put_from(stdin, args),
                                      head + error_line(harness.NOT_UTF8_INPUT % offset), 1)
                    self.assertEqual(FX.http.requests, [])

    def test_create_ignores_standard_input(self):
        self.assertStored(self.put_from(b"not sent", ["-create", "8"]))
        (request,) = FX.http.requests
        self.assertEqual(request.body, b'{"create":8,"lang":"en","client_version":"0.1.2"}')

    def test_no_input_prints_help(self):
        verbose = self.debug_head(FX.http.base_url)
        env = {"TARNEL_HOST": FX.http.base_url}
        primary, secondary = os.openpty()
        self.addCleanup(os.close, primary)
        self.addCleanup(os.close, secondary)
        # (name, run) for the arguments given; a terminal must not be read (a read would wait
        # until the time limit).
        runs = [
            ("empty pipe", lambda args: self.put_from(b"", args)),
            ("/dev/null", lambda args: self.put_from(subprocess.DEVNULL, args)),
            ("closed", lambda args: harness.run_tarnel_closed_stdin(["put", *args], env)),
            ("terminal", lambda args: self.put_from(secondary, args)),
        ]
        # (arguments, debug lines before the help text, the note)
        cases = [([], b"", harness.PUT_NO_DATA_NOTE), (["-v"], verbose, harness.PUT_NO_DATA_NOTE),
                 (["-once", "--"], b"", harness.PUT_NO_DATA_NOTE),
                 # A length given that asks for no secret: the note gives the range.
                 (["-create", "0"], b"", create_no_secret_note(0)),
                 (["-create=-3", "-once"], b"", create_no_secret_note(-3))]
        for name, run in runs:
            for args, head, note in cases:
                with self.subTest(name, args=args):
                    FX.reset()
                    self.assertOutput(run(args), head + harness.PUT_HELP, 1, note)
                    self.assertEqual(FX.http.requests, [])

    def test_read_error(self):
        directory = os.open(FX.directory, os.O_RDONLY)
        self.addCleanup(os.close, directory)
        self.assertOutput(self.put_from(directory), error_line(
            "Failed to read data from standard input: Is a directory"), 1)
        self.assertEqual(FX.http.requests, [])


if __name__ == "__main__":
    unittest.main()
