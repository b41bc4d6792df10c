// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace tarnel {

// The TLS library reads the system's configuration file (cipher and protocol policy) when the
// HTTP library starts it, which costs about a tenth of a plain-http run that never uses TLS.
// For such runs the reading is put off: DeferTlsConfiguration, before the HTTP library starts,
// and LoadTlsConfiguration, before the first https request of the run (a redirect may lead to
// one), which then reads it as start-up would have. DeferTlsConfiguration tells whether the
// reading was put off: only then is LoadTlsConfiguration called.
bool DeferTlsConfiguration();
void LoadTlsConfiguration();

// Makes the TLS library refuse, during the handshake, a server certificate whose subjectAltName
// names no DNS name and no IP address, so that the host is never matched on the subject's common
// name. `sslCtx` is the TLS library's context for a connection, as the HTTP library hands it to
// its CURLOPT_SSL_CTX_FUNCTION.
void RequireSubjectAltName(void* sslCtx);

// Watches the TLS connections made from `tlsContext` (an SSL_CTX of the TLS library) for the
// close alert with which a service ends a connection on purpose: a reply body that ends where
// the connection ends is whole only with it, since anyone on the path can close the TCP
// connection. `*seen` is set where one arrives; it must outlive the connections.
void WatchTlsCloseAlert(void* tlsContext, bool* seen);

}  // namespace tarnel
