// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace tarnel {

// The HTTP and TLS libraries keep the request as sent, the reply as received and the TLS records
// in blocks of their own. They are given allocation functions that clear each block before it
// is given back (see wipe.h): the HTTP library as the transport initialises it
// (transport_curl.cpp), the TLS library here.

// Gives the TLS library the wiping allocation functions. The library takes them only before its
// first allocation: called first thing in main, before anything else touches it. False where it
// refused them (it had already allocated); it then frees with the C library's free, uncleared.
bool WipeTlsLibraryMemory();

}  // namespace tarnel
