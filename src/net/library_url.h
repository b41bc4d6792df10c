// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <curl/curl.h>

#include <string>

#include "net/request_target.h"

namespace tarnel {

// One part of the URL in the HTTP library's URL handle `handle`, as the library reports it;
// empty where it has none.
std::string LibraryUrlPart(CURLU* handle, CURLUPart part, unsigned int flags);

// Hands `url` to the HTTP library's URL handle `handle` and fills `view` with the parts the
// library read; false where the library refuses the URL.
bool ReadLibraryView(CURLU* handle, const std::string& url, LibraryView* view);

// Hands `target.url` to the HTTP library's URL handle `handle` and reads back how the library
// understood it. False with `err` set where the library refuses the URL or reads other parts than
// `target` holds (SameTarget): then nothing may be sent.
bool AimLibraryUrl(CURLU* handle, const RequestTarget& target, std::string* err);

}  // namespace tarnel
