// SPDX-License-Identifier: Apache-2.0
#include "url/join.h"

#include <utility>
#include <vector>

#include "url/url.h"

namespace tarnel {

namespace {

// Read from the root, so that ".." stops there; the result has no trailing "/".
std::string cleanRooted(std::string_view path) {
  std::vector<std::string_view> segments;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(pos, end - pos);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    pos = end + 1;
  }
  std::string out;
  for (const auto segment : segments) {
    out += '/';
    out += segment;
  }
  return out.empty() ? "/" : out;
}

std::string escapeDotSegments(std::string_view path) {
  std::string out;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(pos, end - pos);
    if (segment == "." || segment == "..") {
      for (size_t i = 0; i < segment.size(); ++i) out += "%2E";
    } else {
      out += segment;
    }
    if (end < path.size()) out += '/';
    pos = end + 1;
  }
  return out;
}

}  // namespace

bool join(Url* url, std::string_view element) {
  // "host:port" without a scheme reads as scheme "host" with an opaque rest: nothing to join to.
  if (!url->opaque.empty()) return false;
  // Checked before cleaning, which could remove the bad escape ("%zz/..").
  if (Url probe; !SetEscapedPath(&probe, element)) return false;

  const std::string basePath = EscapedPath(*url);
  std::string path = cleanRooted(basePath + "/" + std::string(element));
  // A scheme keeps the path rooted: "http:" + "api/data" would be written back naming a host.
  const bool rooted =
      basePath.starts_with('/') || !url->scheme.empty() || !url->host.empty() || !url->port.empty();
  if (!rooted) path.erase(0, 1);
  if (element.ends_with('/') && !path.empty() && !path.ends_with('/')) path += '/';

  Url joined = *url;
  if (!SetEscapedPath(&joined, path)) return false;
  // A "." or ".." left was escaped in the element, and written decoded it would climb.
  const std::string escaped = escapeDotSegments(EscapedPath(joined));
  if (!SetEscapedPath(&joined, escaped)) return false;
  *url = std::move(joined);
  return true;
}

}  // namespace tarnel
