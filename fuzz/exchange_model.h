// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the HTTP library hands the exchange for each hop of a script: the transport's view of
// the bytes and frames (src/net/transport.h), played by the scripted transport. It frames as the
// linked library does where that matters to the exchange: it knows a framing or coding field
// only written as "Name:" on one line, ignores a Content-Length above 2^63, ends an HTTP/2
// transfer as soon as a Content-Length is met (a later END_STREAM is seen only where it came in
// the same read), and takes RST_STREAM(NO_ERROR) for the end of a body without one.

#include <deque>
#include <string>
#include <vector>

#include "exchange_script.h"
#include "transport_scripted.h"

namespace fuzz {

// The replies' pieces point into `storage`, which must outlive them.
std::vector<tarnel::scripted::Reply> LibraryReplies(const Script& script,
                                                    std::deque<std::string>* storage);

}  // namespace fuzz
