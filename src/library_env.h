// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace tarnel {

// Removes from the process environment the variables that the HTTP library or the TLS library
// would read by themselves and that this program does not offer: each would write files or
// change how requests are made behind the program's back (the list, and why, is in the .cpp).
// Called before the HTTP library is loaded, since the TLS library reads some as it is loaded.
void NeutraliseLibraryVariables();

}  // namespace tarnel
