// SPDX-License-Identifier: Apache-2.0
#include "net/tls_config.h"

// Nothing replaces the deprecated loaders of error texts for loading them after start-up.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/cryptoerr_legacy.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnel {

namespace {

// An alert read carries its description in the low byte of `value`.
void onTlsInfo(const SSL* ssl, int where, int value) {
  if ((where & SSL_CB_READ_ALERT) == SSL_CB_READ_ALERT && (value & 0xff) == SSL3_AD_CLOSE_NOTIFY) {
    auto* seen = static_cast<bool*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    if (seen != nullptr) *seen = true;
  }
}

bool namesHostOrAddress(const X509* cert) {
  auto* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  if (names == nullptr) return false;
  bool found = false;
  for (int i = 0; i < sk_GENERAL_NAME_num(names) && !found; ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    found = name->type == GEN_DNS || name->type == GEN_IPADD;
  }
  GENERAL_NAMES_free(names);
  return found;
}

// The server's own certificate comes last, at depth 0.
int verifyAltName(int preverified, X509_STORE_CTX* store) {
  if (preverified != 1 || X509_STORE_CTX_get_error_depth(store) != 0) return preverified;
  if (namesHostOrAddress(X509_STORE_CTX_get_current_cert(store))) return 1;
  X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
  return 0;
}

}  // namespace

void RequireSubjectAltName(void* sslCtx) {
  SSL_CTX_set_verify(static_cast<SSL_CTX*>(sslCtx), SSL_VERIFY_PEER, verifyAltName);
}

void KeepTlsBuffers(void* sslCtx) {
  SSL_CTX_clear_mode(static_cast<SSL_CTX*>(sslCtx), SSL_MODE_RELEASE_BUFFERS);
}

bool DeferTlsConfiguration() {
  // The TLS layer's own texts load now: OpenSSL 3.5 loads them only as it starts, so once told to
  // wait it never loads them.
  return OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS,
                          nullptr) == 1;
}

namespace {
bool configurationLoaded = false;
}  // namespace

void LoadTlsConfiguration(const char* policyFile) {
  if (configurationLoaded) return;
  configurationLoaded = true;
  // The flags with which the library reads its default file when it starts by itself.
  CONF_modules_load_file(policyFile, nullptr,
                         CONF_MFLAGS_DEFAULT_SECTION | CONF_MFLAGS_IGNORE_MISSING_FILE |
                             CONF_MFLAGS_IGNORE_RETURN_CODES);
}

void LoadCryptoConfiguration(const char* policyFile) {
  (void)DeferTlsConfiguration();
  LoadTlsConfiguration(policyFile);
}

namespace {

std::string errorText(unsigned long code) {
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

// The codes of the TLS library's errors that `text` names, each as "error:" and 8 hex digits.
std::vector<unsigned long> namedErrorCodes(std::string_view text) {
  constexpr std::string_view kMark = "error:";
  constexpr std::size_t kDigits = 8;
  std::vector<unsigned long> codes;
  for (std::size_t at = text.find(kMark); at != std::string_view::npos;
       at = text.find(kMark, at + 1)) {
    const std::string_view rest = text.substr(at + kMark.size());
    if (rest.size() <= kDigits || rest[kDigits] != ':') continue;
    unsigned long code = 0;
    std::size_t i = 0;
    for (; i < kDigits; ++i) {
      const char c = rest[i];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                               : -1;
      if (digit < 0) break;
      code = code * 16 + static_cast<unsigned long>(digit);
    }
    if (i == kDigits) codes.push_back(code);
  }
  return codes;
}

void loadErrorTexts() {
  ERR_load_X509_strings();
  ERR_load_X509V3_strings();
  ERR_load_ASN1_strings();
  ERR_load_PEM_strings();
  ERR_load_EVP_strings();
  ERR_load_BIO_strings();
  ERR_load_CRYPTO_strings();
}

}  // namespace

std::string WithTlsErrorTexts(std::string text, std::size_t longest) {
  const std::vector<unsigned long> codes = namedErrorCodes(text);
  if (codes.empty()) return text;
  std::vector<std::string> bare;
  bare.reserve(codes.size());
  for (const unsigned long code : codes) bare.push_back(errorText(code));
  loadErrorTexts();
  std::size_t from = 0;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const std::size_t at = text.find(bare[i], from);
    if (at == std::string::npos) continue;
    const std::string worded = errorText(codes[i]);
    text.replace(at, bare[i].size(), worded);
    from = at + worded.size();
  }
  // Where the library would have cut its text short, had the texts been there when it wrote it.
  if (text.size() > longest) text.resize(longest);
  return text;
}

unsigned long FirstTlsErrorCode(std::string_view text) {
  const std::vector<unsigned long> codes = namedErrorCodes(text);
  return codes.empty() ? 0 : codes.front();
}

void WatchTlsCloseAlert(void* tlsContext, bool* seen) {
  auto* context = static_cast<SSL_CTX*>(tlsContext);
  // The HTTP library keeps its data with each connection, none with the context.
  SSL_CTX_set_app_data(context, seen);
  SSL_CTX_set_info_callback(context, onTlsInfo);
}

}  // namespace tarnel
