// SPDX-License-Identifier: Apache-2.0
// The request target written from this program's parse of the input as a URL, read back by the
// HTTP library: for every input the program either refuses to send, or the library reads the
// same scheme, host, zone, port, path and query.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "net/request_target.h"
#include "net/transport.h"
#include "url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<tarnel::Url> url = tarnel::ParseUrl(text);
  if (!url) return 0;
  tarnel::RequestTarget target;
  std::string err;
  if (!tarnel::MakeRequestTarget(*url, &target, &err)) {
    fuzz::require(url->host.empty() || (url->scheme != "http" && url->scheme != "https") ||
                      !url->port.empty(),
                  "a URL with a host, an http(s) scheme and no port was refused");
    return 0;
  }
  fuzz::require(!target.host.empty(), "a target without a host");
  fuzz::require(target.url.find('#') == std::string::npos, "a fragment in the target");
  fuzz::require(target.url.find('@') == std::string::npos ||
                    target.url.find('@') > target.url.find('/', target.scheme.size() + 3),
                "user information in the target");

  tarnel::LibraryView view;
  // The library may refuse what it cannot use (then nothing is sent); what it takes, it must
  // read as written, or the program would refuse URLs it could send.
  if (!tarnel::ReadLibraryView(target.url, &view)) return 0;
  if (!tarnel::SameTarget(target, view, &err)) {
    (void)std::fprintf(stderr, "%s\n", err.c_str());
    fuzz::require(false, "the library reads the target otherwise");
  }
  return 0;
}
