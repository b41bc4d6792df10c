#include "tls_config.h"

#include <dlfcn.h>
#include <openssl/conf.h>
#include <openssl/crypto.h>

namespace tarnel {

namespace {

bool deferred = false;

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

}  // namespace tarnel
