// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the standard makes of a script (RFC 9110, 9112, 9113), worked out from its bytes and
// frames alone: whether the exchange must fail, may fail, or must return which body.

#include <cstddef>
#include <string>

#include "exchange_script.h"

namespace fuzz {

struct Verdict {
  bool mustFail = false;  // no whole reply the client asked for
  // Either outcome is sound: the standard lets the client refuse the reply (a folded line, a
  // blank before a colon, a malformed line, Transfer-Encoding with Content-Length), or the
  // library cannot tell whether the reply went on wrongly after its length was met, or the body
  // came at the very deadline.
  bool mayFail = false;
  // A head with control characters, which the standard does not read (a recipient may keep
  // them or take them for blanks), or a redirect to a target the oracle does not know.
  bool unclear = false;
  std::string body;  // where it does not fail: the content, decoded
  size_t hops = 0;   // where it does not fail: the hops asked
  std::string why;   // what decided it, for the report of a violated property
};

Verdict Judge(const Script& script);

}  // namespace fuzz
