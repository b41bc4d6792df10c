#include "tls_config.h"

#include <openssl/conf.h>
#include <openssl/crypto.h>

namespace tarnel {

namespace {

bool deferred = false;

}  // namespace

void DeferTlsConfiguration() {
  // Marks the configuration as handled, so that the HTTP library's start-up skips the file.
  deferred = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
}

void LoadTlsConfiguration() {
  if (!deferred) return;
  deferred = false;
  // The default file and section, with the flags that the library's own start-up uses.
  CONF_modules_load_file(nullptr, nullptr,
                         CONF_MFLAGS_DEFAULT_SECTION | CONF_MFLAGS_IGNORE_MISSING_FILE |
                             CONF_MFLAGS_IGNORE_RETURN_CODES);
}

}  // namespace tarnel
