# SPDX-License-Identifier: Apache-2.0
"""The local stand-in for the tarnel service, one module a job: `service` (the servers and the
control API that the end-to-end tests use), `api` (the data API, with its word passphrases from
`words`), `faults` (the misbehaviours a test asks for), `http2` (the HTTP/2 server) and
`certificates` (the test certificate authority). tools/dev_service.py is its command line."""
