// SPDX-License-Identifier: Apache-2.0
#include "url/masking.h"

#include <algorithm>
#include <cstddef>

#include "text/text.h"

namespace tarnel {

namespace {

constexpr std::string_view kMask = "xxxxx";

bool isSchemeChar(char c) { return IsAlpha(c) || IsDigit(c) || c == '+' || c == '-' || c == '.'; }

size_t authorityEnd(std::string_view text, const Url& url) {
  const size_t authority = (url.scheme.empty() ? 0 : text.find(':') + 1) + 2;
  return std::min(text.find_first_of("/?#", authority), text.size());
}

std::string_view writtenPassword(std::string_view text, const Url& url) {
  const size_t authority = (url.scheme.empty() ? 0 : text.find(':') + 1) + 2;
  const size_t end = authorityEnd(text, url);
  const size_t at = text.rfind('@', end - 1);
  const size_t colon = text.find(':', authority) + 1;
  return text.substr(colon, at - colon);
}

struct Span {
  size_t begin;
  size_t end;
};

// Such a password ends the parsed authority at an empty port; a real port's digits do not.
std::optional<Span> delimitedPassword(std::string_view text, const Url& url) {
  if (url.hasUser || !url.port.empty()) return std::nullopt;
  const size_t end = authorityEnd(text, url);
  const size_t at = text.rfind('@');
  if (end == 0 || text[end - 1] != ':' || at == std::string_view::npos || at <= end) {
    return std::nullopt;
  }
  return Span{end, at};
}

std::string masked(std::string_view text, size_t begin, size_t end) {
  std::string out(text.substr(0, begin));
  out += kMask;
  out += text.substr(end);
  return out;
}

// After blanks, quotes, a scheme and its slashes (also "https//"), or at the start.
size_t credentialsStart(std::string_view text) {
  size_t i = text.find_first_not_of(" \t\r\n\"'");
  if (i == std::string_view::npos || !IsAlpha(text[i])) return 0;
  while (i < text.size() && isSchemeChar(text[i])) ++i;
  const bool colon = i < text.size() && text[i] == ':';
  if (colon) ++i;
  const size_t slashes = std::min(text.find_first_not_of('/', i), text.size()) - i;
  return slashes >= (colon ? 1 : 2) ? i + slashes : 0;
}

// Longest first, so that masking one never leaves part of another behind.
std::vector<std::string> joinedForms(std::string_view lead, std::string_view written) {
  std::vector<std::string> texts{std::string(lead) + std::string(written)};
  if (const std::optional<std::string> decoded = Unescape(written)) {
    for (const std::string& form : {*decoded, EscapeAsPath(*decoded), EscapeAsFragment(*decoded)}) {
      std::string text = std::string(lead) + form;
      if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(text);
    }
  }
  std::stable_sort(texts.begin(), texts.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return texts;
}

}  // namespace

std::string RedactUrl(std::string_view text) { return RedactUrl(text, ParseUrl(text)); }

std::string RedactUrl(std::string_view text, const std::optional<Url>& url) {
  const bool hasAuthority = url && (url->hasUser || !url->host.empty() || !url->port.empty());
  if (hasAuthority) {
    // An "@" in the path or the query is data.
    if (url->hasPassword) {
      const std::string_view password = writtenPassword(text, *url);
      const auto begin = static_cast<size_t>(password.data() - text.data());
      return masked(text, begin, begin + password.size());
    }
    const std::optional<Span> password = delimitedPassword(text, *url);
    if (password) return masked(text, password->begin, password->end);
    return std::string(text);
  }
  return RedactWithoutAuthority(text);
}

// Such text may still hold what the user meant as credentials, before the last "@".
std::string RedactWithoutAuthority(std::string_view text) {
  const size_t at = text.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  return masked(text, std::min(credentialsStart(text), at), at);
}

std::vector<std::string> DelimitedPasswordTexts(std::string_view text,
                                                const std::optional<Url>& url) {
  if (!url) return {};
  const std::optional<Span> password = delimitedPassword(text, *url);
  if (!password) return {};
  const std::string_view written = text.substr(password->begin, password->end - password->begin);
  return joinedForms(written.substr(0, 1), written.substr(1));
}

std::vector<std::string> PasswordTexts(std::string_view text) {
  const std::optional<Url> url = ParseUrl(text);
  if (!url || !url->hasPassword) return DelimitedPasswordTexts(text, url);
  const std::string_view written = writtenPassword(text, *url);
  if (written.empty()) return {};
  return joinedForms("", written);
}

std::string MaskSecrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out(text);
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (size_t at = out.find(secret); at != std::string::npos;
         at = out.find(secret, at + kMask.size())) {
      out.replace(at, secret.size(), kMask);
    }
  }
  return out;
}

}  // namespace tarnel
