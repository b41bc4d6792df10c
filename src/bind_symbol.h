// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <dlfcn.h>

namespace tarnel {

// Sets `*slot` to the function `name` of the library `library`, opened with dlopen (null: not
// loaded); false, with `*slot` untouched, where it is not there.
template <typename Fn>
bool BindSymbol(void* library, const char* name, Fn* slot) {
  void* symbol = library != nullptr ? dlsym(library, name) : nullptr;
  if (symbol == nullptr) return false;
  *slot = reinterpret_cast<Fn>(symbol);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
  return true;
}

}  // namespace tarnel
