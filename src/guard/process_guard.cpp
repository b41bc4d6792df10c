// SPDX-License-Identifier: Apache-2.0
#include "guard/process_guard.h"

#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace tarnel {

namespace {

// Added to the kernel's interface after the headers this may be built with.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
constexpr uint64_t LANDLOCK_ACCESS_FS_TRUNCATE = 1ULL << 14;
#endif

// Every kind of change to the file system that the kernel's interface version `abi` can refuse.
// Reading and executing are not among them, so they stay allowed.
uint64_t writeAccess(long abi) {
  uint64_t access = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                    LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                    LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                    LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2) access |= LANDLOCK_ACCESS_FS_REFER;     // moving a file between directories
  if (abi >= 3) access |= LANDLOCK_ACCESS_FS_TRUNCATE;  // truncating one
  return access;
}

}  // namespace

bool ForbidDumpsAndTracing() {
  const rlimit noCore{0, 0};
  const bool limited = setrlimit(RLIMIT_CORE, &noCore) == 0;
  return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && limited;
}

bool ForbidFileWrites() {
  // The C library has no wrappers for these calls.
  const long abi =
      syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return false;
  // A rule set that handles every write access and grants none: each is refused everywhere.
  landlock_ruleset_attr attributes{};
  attributes.handled_access_fs = writeAccess(abi);
  const long ruleset = syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0U);
  if (ruleset < 0) return false;
  const int fd = static_cast<int>(ruleset);
  // Required to restrict oneself without privileges; this program runs no other.
  const bool restricted = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                          syscall(SYS_landlock_restrict_self, fd, 0U) == 0;
  close(fd);
  return restricted;
}

}  // namespace tarnel
