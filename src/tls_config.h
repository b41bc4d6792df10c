#pragma once

namespace tarnel {

// The TLS library reads the system's configuration file (cipher and protocol policy) when the
// HTTP library starts it, which costs about a tenth of a plain-http run that never uses TLS.
// For such runs the reading is put off: DeferTlsConfiguration, before the HTTP library starts,
// and LoadTlsConfiguration, before the first https request of the run (a redirect may lead to
// one), which then reads it as start-up would have. Both do nothing where the TLS library's
// functions cannot be found, and start-up then reads the file as usual.
void DeferTlsConfiguration();
void LoadTlsConfiguration();

// Watches the TLS connections made from `tlsContext` (an SSL_CTX of the TLS library) for the
// close alert with which a service ends a connection on purpose: a reply body that ends where
// the connection ends is whole only with it, since anyone on the path can close the TCP
// connection. False where the TLS library's function cannot be found.
bool WatchTlsCloseAlert(void* tlsContext);

// Whether a close alert arrived since the last ForgetTlsCloseAlert.
bool TlsCloseAlertSeen();
void ForgetTlsCloseAlert();

}  // namespace tarnel
