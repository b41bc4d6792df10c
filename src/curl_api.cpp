/*
 * Loads libcurl at run time and hands out its functions as a table of pointers. The table is a
 * static that is filled once, so the returned pointer stays valid for the rest of the process and
 * later calls cost nothing.
 */
#include "curl_api.h"

#include <dlfcn.h>

#include "bind_symbol.h"

namespace tarnel {

namespace {

template <typename Fn>
bool bind(void* library, const char* name, Fn* slot) {
  return BindSymbol(library, name, slot);
}

}  // namespace

const CurlApi* LoadCurl(std::string* err) {
  static CurlApi api{};
  static bool loaded = false;
  // Set only after complete success, so a call after a failure tries the load again.
  if (loaded) return &api;
  void* library = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror may return null, which must not be added to a std::string.
    const char* reason = dlerror();  // NOLINT(concurrency-mt-unsafe)
    *err = std::string("cannot load the HTTP library: ") + (reason != nullptr ? reason : "");
    return nullptr;
  }
  // The chain stops at the first missing name; a partly filled table is never returned.
  const bool ok =
      bind(library, "curl_global_init", &api.globalInit) &&
      bind(library, "curl_easy_init", &api.easyInit) &&
      bind(library, "curl_easy_setopt", &api.easySetopt) &&
      bind(library, "curl_easy_perform", &api.easyPerform) &&
      bind(library, "curl_easy_getinfo", &api.easyGetinfo) &&
      bind(library, "curl_easy_cleanup", &api.easyCleanup) &&
      bind(library, "curl_easy_strerror", &api.easyStrerror) &&
      bind(library, "curl_slist_append", &api.slistAppend) &&
      bind(library, "curl_slist_free_all", &api.slistFreeAll) &&
      bind(library, "curl_url", &api.url) && bind(library, "curl_url_cleanup", &api.urlCleanup) &&
      bind(library, "curl_url_set", &api.urlSet) && bind(library, "curl_url_get", &api.urlGet) &&
      bind(library, "curl_free", &api.free);
  if (!ok) {
    *err = "the HTTP library lacks a function this program needs (libcurl 7.85 or later)";
    return nullptr;
  }
  loaded = true;
  return &api;
}

}  // namespace tarnel
