// SPDX-License-Identifier: Apache-2.0
#include "config/init.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "config/values.h"

namespace tarnel {

namespace {
// Set once at start-up: the diagnostic logger's prefix carries date, time and file:line.
bool diagnosticPrefix = false;
}  // namespace

void InitProcess() {
  InitDefaultValues();
  diagnosticPrefix = true;
}

void DiagnosticLog(const char* file, int line, const char* message) {
  if (diagnosticPrefix) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    (void)std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    const char* slash = std::strrchr(file, '/');
    (void)std::fprintf(stderr, "%s %s:%d: %s\n", stamp, slash != nullptr ? slash + 1 : file, line,
                       message);
  } else {
    (void)std::fprintf(stderr, "%s\n", message);
  }
}

}  // namespace tarnel
