# SPDX-License-Identifier: Apache-2.0
"""The Debian package of the build that made TARNEL_BIN, and the binary's shared objects: the
HTTP library is linked in, so no system HTTP library is needed or declared, and the package says
which curl source it was built from; with the system's HTTP library, the package depends on it
like on the other shared libraries."""

import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import harness

BUILD = None
CONTROL = None  # the package's control fields, name -> value

# What the binary may load: the C library, the TLS, HTTP/2 and compression libraries, and in a
# sanitized build the sanitizers' runtimes; with the system's HTTP library, that one too.
ALLOWED_NEEDED = re.compile(
    r"^(libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2|ld-linux-aarch64\.so\.1|libssl\.so\.3|libcrypto\.so\.3"
    r"|libnghttp2\.so\.14|libz\.so\.1|libasan\.so\.\d+|libubsan\.so\.\d+)$")


def setUpModule():
    global BUILD, CONTROL
    BUILD = Path(harness.binary()).resolve().parent
    if not (BUILD / "CPackConfig.cmake").is_file():
        raise unittest.SkipTest(f"{BUILD} is not a CMake build directory")
    for tool in ("cpack", "dpkg-deb"):
        if shutil.which(tool) is None:
            raise unittest.SkipTest(f"{tool} is not installed")
    with tempfile.TemporaryDirectory(prefix="tarnel-package-") as out:
        subprocess.run(["cpack", "-G", "DEB", "--config", str(BUILD / "CPackConfig.cmake"),
                        "-B", out], check=True, stdout=subprocess.DEVNULL)
        (deb,) = Path(out).glob("tarnel_*.deb")
        text = subprocess.run(["dpkg-deb", "-f", str(deb)], check=True, capture_output=True,
                              text=True).stdout
    CONTROL = dict(re.findall(r"^([A-Za-z-]+): (.*)$", text, re.M))


def curl_source_version() -> str:
    cache = (BUILD / "CMakeCache.txt").read_text()
    return re.search(r"^TARNEL_CURL_SOURCE_VERSION:INTERNAL=(.*)$", cache, re.M).group(1)


class PackageTest(unittest.TestCase):
    def test_declares_the_curl_source_it_was_built_from(self):
        if harness.system_curl():
            self.assertNotIn("Built-Using", CONTROL)
            return
        match = re.fullmatch(r"curl \(= (\S+)\)", CONTROL.get("Built-Using", ""))
        self.assertIsNotNone(match, CONTROL)
        self.assertEqual(match.group(1), curl_source_version())

    def test_depends_on_what_the_binary_links_and_no_http_library(self):
        depends = [d.split()[0] for d in CONTROL["Depends"].split(", ")]
        self.assertIn("libc6", depends)
        needed = subprocess.run(["readelf", "-d", harness.binary()], check=True,
                                capture_output=True, text=True).stdout
        libraries = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", needed)
        if harness.system_curl():
            self.assertIn("libcurl.so.4", libraries)
            # Debian 13 renamed it for its 64-bit time.
            self.assertTrue({"libcurl4", "libcurl4t64"} & set(depends), depends)
            libraries.remove("libcurl.so.4")
        else:
            self.assertFalse([d for d in depends if d.startswith("libcurl")], depends)
        self.assertFalse([lib for lib in libraries if not ALLOWED_NEEDED.match(lib)], libraries)
        if "libssl.so.3" in libraries:
            self.assertTrue({"libssl3", "libssl3t64"} & set(depends), depends)


if __name__ == "__main__":
    unittest.main()
