// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string>

namespace tarnel {

// The TLS policy file waits for the first TLS hop, so that the library reads it from the path it
// is given, checked, and not from OPENSSL_CONF by itself. The TLS library's error texts, but for
// those of its TLS layer, wait for a failure that names one: loading them costs a seventh of a
// run that needs none.
bool DeferTlsConfiguration();
// `policyFile` null: the library's default file.
void LoadTlsConfiguration(const char* policyFile);

// `text`, written by the HTTP library before the TLS library's error texts were loaded, as it
// reads with them: each error it names ("error:0A000086:lib(20)::reason(134)") worded, at most
// `longest` bytes, as the library would have cut it. Loads the texts where `text` names an error;
// call it only before they are loaded.
std::string WithTlsErrorTexts(std::string text, std::size_t longest);

// A certificate whose subjectAltName names no host is refused, so that the common name never
// counts. `sslCtx` is an SSL_CTX.
void RequireSubjectAltName(void* sslCtx);

// A body that ends with the connection is whole only with the close alert.
void WatchTlsCloseAlert(void* tlsContext, bool* seen);

}  // namespace tarnel
