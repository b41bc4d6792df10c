#pragma once

namespace tarnel {

// The TLS library reads the system's configuration file (cipher and protocol policy) when the
// HTTP library starts it, which costs about a tenth of a plain-http run that never uses TLS.
// For such runs the reading is put off: DeferTlsConfiguration, before the HTTP library starts,
// and LoadTlsConfiguration, before the first https request of the run (a redirect may lead to
// one), which then reads it as start-up would have.
void DeferTlsConfiguration();
void LoadTlsConfiguration();

}  // namespace tarnel
