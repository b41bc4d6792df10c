# SPDX-License-Identifier: Apache-2.0
"""The age library against Debian's age tool, both ways: messages to an X25519 key, armored and
binary, for random bytes around the payload's 64 KiB chunks; and messages with a passphrase,
whose prompts the age tool reads from a terminal (a pseudo-terminal here)."""

import os
import subprocess
import tempfile
import unittest

from terminal import on_terminal

TOOL = os.environ["TARNEL_AGE_TOOL"]
SIZES = [0, 1, 65535, 65536, 65537, 1 << 20]
PASSPHRASE = "tarnel interop passphrase"
# The age tool's prompts on the terminal, each answered with the passphrase.
TYPED = (PASSPHRASE + "\n").encode()
ENCRYPT_PROMPTS = [(b"Enter passphrase (leave empty to autogenerate a secure one): ", TYPED),
                   (b"Confirm passphrase: ", TYPED)]
DECRYPT_PROMPTS = [(b"Enter passphrase: ", TYPED)]
# The deadline only ends a run that hangs; nothing waits for it to pass.
HANG_SECONDS = 300


def tool(*args, data=b""):
    return subprocess.run([TOOL, *args], input=data, capture_output=True, check=False, timeout=HANG_SECONDS)


def keygen():
    done = tool("keygen")
    assert done.returncode == 0, done.stderr
    secret, recipient = done.stdout.decode().split()
    return secret, recipient


def read_if_made(path):
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as f:
        data = f.read()
    os.unlink(path)
    return data


class AgeKeyInterop(unittest.TestCase):
    def test_age_reads_what_the_library_writes(self):
        secret, recipient = keygen()
        with tempfile.TemporaryDirectory() as tmp:
            keyfile = os.path.join(tmp, "key.txt")
            with open(keyfile, "w", encoding="ascii") as f:
                f.write(f"# created by the interop test\n{secret}\n")
            for size in SIZES:
                for armor in ("armor", "binary"):
                    with self.subTest(size=size, form=armor):
                        plaintext = os.urandom(size)
                        made = tool("encrypt", recipient, armor, data=plaintext)
                        self.assertEqual(made.returncode, 0, made.stderr)
                        self.assertEqual(made.stdout.startswith(b"-----BEGIN AGE ENCRYPTED FILE-----\n"), armor == "armor")
                        read = subprocess.run(["age", "-d", "-i", keyfile], input=made.stdout, capture_output=True, check=False, timeout=HANG_SECONDS)
                        self.assertEqual(read.returncode, 0, read.stderr)
                        self.assertEqual(read.stdout, plaintext)

    def test_the_library_reads_what_age_writes(self):
        secret, recipient = keygen()
        _, other = keygen()
        for size in SIZES:
            for armor in ([], ["-a"]):
                # Alone, and among other recipients in both orders.
                for recipients in ([recipient], [other, recipient], [recipient, other]):
                    with self.subTest(size=size, armor=armor, recipients=len(recipients)):
                        plaintext = os.urandom(size)
                        args = [a for r in recipients for a in ("-r", r)]
                        made = subprocess.run(["age", *armor, *args], input=plaintext, capture_output=True, check=False, timeout=HANG_SECONDS)
                        self.assertEqual(made.returncode, 0, made.stderr)
                        read = tool("decrypt", secret, data=made.stdout)
                        self.assertEqual(read.returncode, 0, read.stderr)
                        self.assertEqual(read.stdout, plaintext)

    def test_a_message_for_another_key_is_refused(self):
        _, recipient = keygen()
        secret, _ = keygen()
        made = subprocess.run(["age", "-a", "-r", recipient], input=b"secret", capture_output=True, check=True, timeout=HANG_SECONDS)
        read = tool("decrypt", secret, data=made.stdout)
        self.assertEqual(read.returncode, 1)
        self.assertEqual(read.stdout, b"")
        self.assertIn(b"no identity matches", read.stderr)


class AgePassphraseInterop(unittest.TestCase):
    SIZES = [0, 65537]

    def test_age_reads_what_the_library_writes(self):
        with tempfile.TemporaryDirectory() as tmp:
            for size in self.SIZES:
                for armor in ("armor", "binary"):
                    with self.subTest(size=size, form=armor):
                        plaintext = os.urandom(size)
                        made = tool("encrypt-passphrase", PASSPHRASE, "18", armor, data=plaintext)
                        self.assertEqual(made.returncode, 0, made.stderr)
                        message = os.path.join(tmp, "message")
                        out = os.path.join(tmp, "out")
                        with open(message, "wb") as f:
                            f.write(made.stdout)
                        status, seen = on_terminal(["age", "-d", "-o", out, message], DECRYPT_PROMPTS)
                        self.assertEqual(status, 0, seen)
                        # The age tool makes its output file at its first write: none for no bytes.
                        self.assertEqual(read_if_made(out), plaintext)

    def test_the_library_reads_what_age_writes(self):
        with tempfile.TemporaryDirectory() as tmp:
            for size in self.SIZES:
                for armor in ([], ["-a"]):
                    with self.subTest(size=size, armor=armor):
                        plaintext = os.urandom(size)
                        source = os.path.join(tmp, "plain")
                        message = os.path.join(tmp, "message")
                        with open(source, "wb") as f:
                            f.write(plaintext)
                        status, seen = on_terminal(["age", "-p", *armor, "-o", message, source], ENCRYPT_PROMPTS)
                        self.assertEqual(status, 0, seen)
                        with open(message, "rb") as f:
                            made = f.read()
                        os.unlink(message)
                        read = tool("decrypt-passphrase", PASSPHRASE, data=made)
                        self.assertEqual(read.returncode, 0, read.stderr)
                        self.assertEqual(read.stdout, plaintext)
                        wrong = tool("decrypt-passphrase", PASSPHRASE + "x", data=made)
                        self.assertEqual(wrong.returncode, 1)
                        self.assertEqual(wrong.stdout, b"")


if __name__ == "__main__":
    unittest.main()
