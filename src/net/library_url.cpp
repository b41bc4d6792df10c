// SPDX-License-Identifier: Apache-2.0
#include "net/library_url.h"

namespace tarnel {

// Sets a request URL on a curl URL handle and reads its parts back, so that SameTarget can compare
// curl's reading with the target's own. A part curl cannot supply becomes an empty string, so only
// a refused URL or a mismatch fails.
std::string LibraryUrlPart(CURLU* handle, CURLUPart part, unsigned int flags) {
  char* text = nullptr;
  if (curl_url_get(handle, part, &text, flags) != CURLUE_OK || text == nullptr) return "";
  std::string value(text);
  curl_free(text);
  return value;
}

bool ReadLibraryView(CURLU* handle, const std::string& url, LibraryView* view) {
  // CURLU_PATH_AS_IS stops curl from collapsing "/a/../b" to "/b" before the path is compared.
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) return false;
  view->scheme = LibraryUrlPart(handle, CURLUPART_SCHEME, 0);
  view->host = LibraryUrlPart(handle, CURLUPART_HOST, 0);
  view->zone = LibraryUrlPart(handle, CURLUPART_ZONEID, 0);
  // CURLU_DEFAULT_PORT makes an https URL without a port read as "443" rather than as missing.
  view->port = LibraryUrlPart(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  view->path = LibraryUrlPart(handle, CURLUPART_PATH, 0);
  view->query = LibraryUrlPart(handle, CURLUPART_QUERY, 0);
  return true;
}

bool AimLibraryUrl(CURLU* handle, const RequestTarget& target, std::string* err) {
  LibraryView view;
  if (!ReadLibraryView(handle, target.url, &view)) {
    *err = "the HTTP library cannot use the URL";
    return false;
  }
  return SameTarget(target, view, err);
}

}  // namespace tarnel
