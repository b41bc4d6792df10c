// SPDX-License-Identifier: Apache-2.0
// The program's side of the exchange: loads tarnel-net.so when the first request is due and
// hands the exchange over to it (see net_module.h).

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <string>

#include "exchange.h"
#include "library_env.h"
#include "net_module.h"

namespace tarnel {

namespace {

// The directory of the running program, with a trailing "/"; empty where it cannot be read.
std::string programDirectory() {
  std::array<char, 4096> path{};
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return "";
  const std::string text(path.data(), static_cast<size_t>(length));
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? "" : text.substr(0, slash + 1);
}

NetModuleEntry loadEntry(std::string* err) {
  const std::string directory = programDirectory();
  if (directory.empty()) {
    *err = "cannot find the network module: the program's own path cannot be read";
    return nullptr;
  }
  void* module = nullptr;
  std::string tried;
  for (const char* relative : {kNetModuleInstalled, kNetModuleBeside}) {
    const std::string path = directory + relative;
    if (access(path.c_str(), F_OK) != 0) continue;
    module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (module == nullptr) {
      const char* reason = dlerror();  // NOLINT(concurrency-mt-unsafe): one thread
      *err = "cannot load the network module: " + std::string(reason != nullptr ? reason : path);
      return nullptr;
    }
    break;
  }
  if (module == nullptr) {
    *err = "cannot find the network module " + directory + kNetModuleInstalled;
    return nullptr;
  }
  void* symbol = dlsym(module, kNetModuleEntry);
  if (symbol == nullptr) {
    *err = "the network module has no entry point";
    return nullptr;
  }
  return reinterpret_cast<NetModuleEntry>(symbol);  // NOLINT: a function's address from dlsym
}

}  // namespace

bool RunExchange(const Context& ctx, const ExchangeRequest& request, std::string* body,
                 std::string* errorLine) {
  // Before the module is loaded: the TLS library reads some of these as it is loaded.
  NeutraliseLibraryVariables();
  std::string err;
  const NetModuleEntry entry = loadEntry(&err);
  if (entry == nullptr) {
    *errorLine = "Failed making api request: " + err;
    return false;
  }
  return entry(ctx, request, body, errorLine);
}

}  // namespace tarnel
