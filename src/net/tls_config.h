// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace tarnel {

// The TLS policy file waits for the first TLS hop, so that the library reads it from the path it
// is given, checked, and not from OPENSSL_CONF by itself. The error texts load at once: a
// library that was told not to load them (OpenSSL 3.5) no longer loads them later.
bool DeferTlsConfiguration();
// `policyFile` null: the library's default file.
void LoadTlsConfiguration(const char* policyFile);

// A certificate whose subjectAltName names no host is refused, so that the common name never
// counts. `sslCtx` is an SSL_CTX.
void RequireSubjectAltName(void* sslCtx);

// A body that ends with the connection is whole only with the close alert.
void WatchTlsCloseAlert(void* tlsContext, bool* seen);

}  // namespace tarnel
