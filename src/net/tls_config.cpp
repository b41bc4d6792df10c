// SPDX-License-Identifier: Apache-2.0
#include "net/tls_config.h"

// Nothing replaces the deprecated loaders of error texts for loading them after start-up.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/cryptoerr_legacy.h>
#include <openssl/ssl.h>
#include <openssl/sslerr_legacy.h>
#include <openssl/x509v3.h>

#include <cstdint>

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

bool DeferTlsConfiguration() { return OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1; }

void LoadTlsConfiguration(const char* policyFile) {
  // The flags with which the library reads its default file when it starts by itself.
  CONF_modules_load_file(policyFile, nullptr,
                         CONF_MFLAGS_DEFAULT_SECTION | CONF_MFLAGS_IGNORE_MISSING_FILE |
                             CONF_MFLAGS_IGNORE_RETURN_CODES);
}

void WatchTlsCloseAlert(void* tlsContext, bool* seen) {
  auto* context = static_cast<SSL_CTX*>(tlsContext);
  // The HTTP library keeps its data with each connection, none with the context.
  SSL_CTX_set_app_data(context, seen);
  SSL_CTX_set_info_callback(context, onTlsInfo);
}

}  // namespace tarnel
