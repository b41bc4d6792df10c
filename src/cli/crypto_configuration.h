// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace tarnel {

// The TLS library reads its configuration file (the system's policy, which may choose the
// providers and properties of every primitive) by itself when a key is first made, unless a
// plain-http exchange before it put the file off. Called before any key or message is handled,
// this has it read in the same way wherever data is encrypted or decrypted, whatever came first.
void LoadCryptoConfiguration();

}  // namespace tarnel
