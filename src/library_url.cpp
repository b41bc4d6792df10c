// SPDX-License-Identifier: Apache-2.0
#include "library_url.h"

namespace tarnel {

namespace {

// One part as the library reports it; empty where it has none.
std::string partOf(const CurlApi& api, CURLU* handle, CURLUPart part, unsigned int flags) {
  char* text = nullptr;
  if (api.urlGet(handle, part, &text, flags) != CURLUE_OK || text == nullptr) return "";
  // The text belongs to the library, so it is copied before the library's own free releases it.
  std::string value(text);
  api.free(text);
  return value;
}

}  // namespace

bool ReadLibraryView(const CurlApi& api, CURLU* handle, const std::string& url, LibraryView* view) {
  // Without CURLU_PATH_AS_IS the library would resolve dot segments, and "/a/../b" would read back
  // as "/b". On failure the view is left untouched.
  if (api.urlSet(handle, CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) return false;
  view->scheme = partOf(api, handle, CURLUPART_SCHEME, 0);
  view->host = partOf(api, handle, CURLUPART_HOST, 0);
  view->zone = partOf(api, handle, CURLUPART_ZONEID, 0);
  view->port = partOf(api, handle, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  view->path = partOf(api, handle, CURLUPART_PATH, 0);
  view->query = partOf(api, handle, CURLUPART_QUERY, 0);
  return true;
}

// The handle keeps the URL it parsed here, so after true it holds exactly what was compared.
bool AimLibraryUrl(const CurlApi& api, CURLU* handle, const RequestTarget& target,
                   std::string* err) {
  LibraryView view;
  if (!ReadLibraryView(api, handle, target.url, &view)) {
    *err = "the HTTP library cannot use the URL";
    return false;
  }
  return SameTarget(target, view, err);
}

}  // namespace tarnel
