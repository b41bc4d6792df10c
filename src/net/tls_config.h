// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnel {

// The TLS policy file waits for the first TLS hop, so that the library reads it from the path it
// is given, checked, and not from OPENSSL_CONF by itself. The TLS library's error texts, but for
// those of its TLS layer, wait for a failure that names one: loading them costs a seventh of a
// run that needs none.
bool DeferTlsConfiguration();
// `policyFile` null: the library's default file. Read once: a later call does nothing.
void LoadTlsConfiguration(const char* policyFile);

// Before the first key or message is handled: the policy chooses the providers and properties of
// every primitive, and the library would otherwise read it by itself, from OPENSSL_CONF, when a
// key is first made. The same file as the TLS hops read, read once.
void LoadCryptoConfiguration(const char* policyFile);

// `text`, written by the HTTP library before the TLS library's error texts were loaded, as it
// reads with them: each error it names ("error:0A000086:lib(20)::reason(134)") worded, at most
// `longest` bytes, as the library would have cut it. Loads the texts where `text` names an error;
// call it only before they are loaded.
std::string WithTlsErrorTexts(std::string text, std::size_t longest);

// The code of the first of the TLS library's errors that the HTTP library's `text` names, as
// "error:" and 8 hex digits; 0 where it names none. The HTTP library empties the TLS library's
// error queue as it writes its text, and has no other way to tell the code.
unsigned long FirstTlsErrorCode(std::string_view text);

// A certificate whose subjectAltName names no host is refused, so that the common name never
// counts. `sslCtx` is an SSL_CTX.
void RequireSubjectAltName(void* sslCtx);

// The connection keeps its one read and one write buffer until it closes, where the HTTP library
// asks for them to be given back after every record: each would then be cleared (16 KiB) and
// taken again, record by record. `sslCtx` is an SSL_CTX.
void KeepTlsBuffers(void* sslCtx);

// A body that ends with the connection is whole only with the close alert.
void WatchTlsCloseAlert(void* tlsContext, bool* seen);

}  // namespace tarnel
