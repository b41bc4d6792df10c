#include "tls_config.h"

#include <dlfcn.h>
#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "bind_symbol.h"

namespace tarnel {

namespace {

bool deferred = false;
bool closeAlertSeen = false;

// Called by the TLS library on its connections' events; an alert read carries its description
// in the low byte of `value`.
void onTlsInfo(const SSL* /*ssl*/, int where, int value) {
  if ((where & SSL_CB_READ_ALERT) == SSL_CB_READ_ALERT && (value & 0xff) == SSL3_AD_CLOSE_NOTIFY) {
    closeAlertSeen = true;
  }
}

// The TLS library as already loaded by the HTTP library, or null.
void* loadedCrypto() { return dlopen("libcrypto.so.3", RTLD_LAZY | RTLD_NOLOAD); }
void* loadedSsl() { return dlopen("libssl.so.3", RTLD_LAZY | RTLD_NOLOAD); }

// The TLS library's functions that the certificate check below needs; the library is loaded
// with the HTTP library, not with this program.
struct AltNameCheck {
  void (*setVerify)(SSL_CTX*, int, SSL_verify_cb) = nullptr;
  int (*errorDepth)(const X509_STORE_CTX*) = nullptr;
  X509* (*currentCert)(const X509_STORE_CTX*) = nullptr;
  void (*setError)(X509_STORE_CTX*, int) = nullptr;
  void* (*extensionData)(const X509*, int, int*, int*) = nullptr;
  int (*stackSize)(const OPENSSL_STACK*) = nullptr;
  void* (*stackValue)(const OPENSSL_STACK*, int) = nullptr;
  void (*freeNames)(GENERAL_NAMES*) = nullptr;
};

AltNameCheck altNameCheck;

bool loadAltNameCheck() {
  static const bool loaded = [] {
    void* ssl = loadedSsl();
    void* crypto = loadedCrypto();
    AltNameCheck& f = altNameCheck;
    return BindSymbol(ssl, "SSL_CTX_set_verify", &f.setVerify) &&
           BindSymbol(crypto, "X509_STORE_CTX_get_error_depth", &f.errorDepth) &&
           BindSymbol(crypto, "X509_STORE_CTX_get_current_cert", &f.currentCert) &&
           BindSymbol(crypto, "X509_STORE_CTX_set_error", &f.setError) &&
           BindSymbol(crypto, "X509_get_ext_d2i", &f.extensionData) &&
           BindSymbol(crypto, "OPENSSL_sk_num", &f.stackSize) &&
           BindSymbol(crypto, "OPENSSL_sk_value", &f.stackValue) &&
           BindSymbol(crypto, "GENERAL_NAMES_free", &f.freeNames);
  }();
  return loaded;
}

bool namesHostOrAddress(const X509* cert) {
  const AltNameCheck& f = altNameCheck;
  auto* names =
      static_cast<GENERAL_NAMES*>(f.extensionData(cert, NID_subject_alt_name, nullptr, nullptr));
  if (names == nullptr) return false;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): what the sk_ macros do
  const auto* stack = reinterpret_cast<const OPENSSL_STACK*>(names);
  bool found = false;
  for (int i = 0; i < f.stackSize(stack) && !found; ++i) {
    const auto* name = static_cast<const GENERAL_NAME*>(f.stackValue(stack, i));
    found = name->type == GEN_DNS || name->type == GEN_IPADD;
  }
  f.freeNames(names);
  return found;
}

// Called by the TLS library for each certificate of the chain; the server's own comes last, at
// depth 0.
int verifyAltName(int preverified, X509_STORE_CTX* store) {
  const AltNameCheck& f = altNameCheck;
  if (preverified != 1 || f.errorDepth(store) != 0) return preverified;
  if (namesHostOrAddress(f.currentCert(store))) return 1;
  f.setError(store, X509_V_ERR_HOSTNAME_MISMATCH);
  return 0;
}

}  // namespace

bool RequireSubjectAltName(void* sslCtx) {
  if (!loadAltNameCheck()) return false;
  // Peers are always verified; the callback adds the subjectAltName requirement to that.
  altNameCheck.setVerify(static_cast<SSL_CTX*>(sslCtx), SSL_VERIFY_PEER, verifyAltName);
  return true;
}

void DeferTlsConfiguration() {
  void* crypto = loadedCrypto();
  if (crypto == nullptr || dlsym(crypto, "CONF_modules_load_file") == nullptr) return;
  using InitCrypto = int (*)(uint64_t, const OPENSSL_INIT_SETTINGS*);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): a symbol's address from dlsym
  const auto init = reinterpret_cast<InitCrypto>(dlsym(crypto, "OPENSSL_init_crypto"));
  if (init == nullptr) return;
  // Marks the configuration as handled, so that the HTTP library's start-up skips the file.
  deferred = init(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
}

void LoadTlsConfiguration() {
  if (!deferred) return;
  deferred = false;
  void* crypto = loadedCrypto();
  if (crypto == nullptr) return;
  using LoadFile = int (*)(const char*, const char*, unsigned long);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): a symbol's address from dlsym
  const auto load = reinterpret_cast<LoadFile>(dlsym(crypto, "CONF_modules_load_file"));
  // The default file and section, with the flags that the library's own start-up uses.
  if (load != nullptr) {
    load(nullptr, nullptr,
         CONF_MFLAGS_DEFAULT_SECTION | CONF_MFLAGS_IGNORE_MISSING_FILE |
             CONF_MFLAGS_IGNORE_RETURN_CODES);
  }
}

bool TlsCloseAlertSeen() { return closeAlertSeen; }

void ForgetTlsCloseAlert() { closeAlertSeen = false; }

bool WatchTlsCloseAlert(void* tlsContext) {
  void* ssl = dlopen("libssl.so.3", RTLD_LAZY | RTLD_NOLOAD);
  if (ssl == nullptr) return false;
  using InfoCallback = void (*)(const SSL*, int, int);
  using SetInfoCallback = void (*)(SSL_CTX*, InfoCallback);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): a symbol's address from dlsym
  const auto set = reinterpret_cast<SetInfoCallback>(dlsym(ssl, "SSL_CTX_set_info_callback"));
  dlclose(ssl);  // the HTTP library keeps it loaded
  if (set == nullptr) return false;
  set(static_cast<SSL_CTX*>(tlsContext), onTlsInfo);
  return true;
}

}  // namespace tarnel
