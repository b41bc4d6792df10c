# SPDX-License-Identifier: Apache-2.0
"""The test certificate authority: an authority, the service's certificates signed by it, and the
wrong ones a client must refuse, made with the openssl command."""

from __future__ import annotations

import dataclasses
import os
import shutil
import subprocess
from typing import Optional

@dataclasses.dataclass
class Pki:
    directory: str
    ca: str  # the certificate authority, for SSL_CERT_FILE
    ca_dir: str  # a directory with the authority under its hash name, for SSL_CERT_DIR
    server_cert: str  # for 127.0.0.1, localhost, svc.invalid and *.invalid
    server_key: str
    other_ca: str  # an authority that signed nothing the service presents
    wrong_name_cert: str  # signed by `ca`, but only for wrong-name.invalid
    wrong_name_key: str
    expired_cert: str = ""  # signed by `ca` for the service's names, valid only in January 2020
    expired_key: str = ""
    self_signed_cert: str = ""  # for the service's names, signed by its own key
    self_signed_key: str = ""
    cn_only_cert: str = ""  # signed by `ca`, with the subject CN=localhost and no subjectAltName
    cn_only_key: str = ""


def _openssl(*args: str, cwd: str) -> str:
    return subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True,
                          text=True).stdout


def _make_ca(directory: str, name: str) -> None:
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.pem", "-days", "2",
             "-subj", f"/CN=tarnel test authority {name}",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=directory)


def _make_leaf(directory: str, name: str, alt_names: str,
               common_name: Optional[str] = None) -> None:
    """A leaf signed by `ca`; without `alt_names`, one that has no subjectAltName at all."""
    with open(os.path.join(directory, f"{name}.ext"), "w") as ext:
        ext.write("basicConstraints=critical,CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=serverAuth\n"
                  "subjectKeyIdentifier=hash\n"
                  "authorityKeyIdentifier=keyid\n"
                  + (f"subjectAltName={alt_names}\n" if alt_names else ""))
    _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj",
             f"/CN={common_name or name}", cwd=directory)
    _openssl("x509", "-req", "-in", f"{name}.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-set_serial", str(int.from_bytes(os.urandom(8), "big")), "-days", "2",
             "-extfile", f"{name}.ext", "-out", f"{name}.pem", cwd=directory)


_SERVICE_NAMES = ("IP:127.0.0.1,IP:::1,DNS:localhost,DNS:svc.invalid,DNS:proxied.invalid,"
                  "DNS:*.invalid")

_CA_CONFIG = """\
[ca]
default_ca = test_ca
[test_ca]
database = index.txt
serial = serial.txt
new_certs_dir = .
default_md = sha256
policy = any_name
unique_subject = no
[any_name]
commonName = supplied
"""


def _make_expired_leaf(directory: str, name: str, alt_names: str) -> None:
    """A leaf signed by `ca` whose whole validity lies in the past."""
    _make_leaf(directory, name, alt_names)  # for the key, the request and the extensions
    with open(os.path.join(directory, "ca.cnf"), "w") as config:
        config.write(_CA_CONFIG)
    open(os.path.join(directory, "index.txt"), "w").close()
    with open(os.path.join(directory, "serial.txt"), "w") as serial:
        serial.write(os.urandom(8).hex() + "\n")
    _openssl("ca", "-batch", "-notext", "-config", "ca.cnf", "-cert", "ca.pem",
             "-keyfile", "ca.key", "-in", f"{name}.csr", "-extfile", f"{name}.ext",
             "-startdate", "20200101000000Z", "-enddate", "20200201000000Z",
             "-out", f"{name}.pem", cwd=directory)


def _make_self_signed(directory: str, name: str, alt_names: str) -> None:
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.pem", "-days", "2",
             "-subj", f"/CN={name}", "-addext", f"subjectAltName={alt_names}",
             "-addext", "extendedKeyUsage=serverAuth", cwd=directory)


def make_pki(directory: str) -> Pki:
    """Creates a certificate authority and the service's certificates in `directory`."""
    _make_ca(directory, "ca")
    _make_ca(directory, "other-ca")
    _make_leaf(directory, "server", _SERVICE_NAMES)
    _make_leaf(directory, "wrong-name", "DNS:wrong-name.invalid")
    _make_expired_leaf(directory, "expired", _SERVICE_NAMES)
    _make_self_signed(directory, "self-signed", _SERVICE_NAMES)
    _make_leaf(directory, "cn-only", "", common_name="localhost")
    ca_dir = os.path.join(directory, "certs")
    os.mkdir(ca_dir)
    ca_hash = _openssl("x509", "-hash", "-noout", "-in", "ca.pem", cwd=directory).strip()
    shutil.copy(os.path.join(directory, "ca.pem"), os.path.join(ca_dir, f"{ca_hash}.0"))
    path = lambda name: os.path.join(directory, name)  # noqa: E731
    return Pki(directory, path("ca.pem"), ca_dir, path("server.pem"), path("server.key"),
               path("other-ca.pem"), path("wrong-name.pem"), path("wrong-name.key"),
               path("expired.pem"), path("expired.key"), path("self-signed.pem"),
               path("self-signed.key"), path("cn-only.pem"), path("cn-only.key"))
