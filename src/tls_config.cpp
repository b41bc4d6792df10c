#include "tls_config.h"

#include <dlfcn.h>
#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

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

}  // namespace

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
