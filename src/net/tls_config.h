// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace tarnel {

// Reading the TLS policy file costs a tenth of a plain-http run, so such a run puts it off until
// its first https request, if any.
bool DeferTlsConfiguration();
void LoadTlsConfiguration();

// A certificate whose subjectAltName names no host is refused, so that the common name never
// counts. `sslCtx` is an SSL_CTX.
void RequireSubjectAltName(void* sslCtx);

// A body that ends with the connection is whole only with the close alert.
void WatchTlsCloseAlert(void* tlsContext, bool* seen);

}  // namespace tarnel
