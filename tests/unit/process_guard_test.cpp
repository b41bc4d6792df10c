// SPDX-License-Identifier: Apache-2.0
#include "guard/process_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tarnel {
namespace {

// Runs `check` in a child process, since the guards cannot be undone, and returns its exit
// status: 0 where every check held, otherwise the number of the first that failed; 77 where the
// kernel lacks what is tested.
template <typename Check>
int inChild(Check check) {
  (void)std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(check());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(ForbidDumpsAndTracing, NoCoreAndNotDumpable) {
  EXPECT_EQ(inChild([] {
              if (!ForbidDumpsAndTracing()) return 1;
              rlimit core{};
              if (getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0) {
                return 2;
              }
              return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 3;
            }),
            0);
}

TEST(ForbidFileWrites, EveryWriteIsRefusedAndReadsAndOpenDescriptorsWork) {
  const std::filesystem::path dir = testing::TempDir() + "tarnel-guard-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string existing = (dir / "existing").string();
  const std::string fresh = (dir / "fresh").string();
  {
    std::FILE* file = std::fopen(existing.c_str(), "w");
    ASSERT_NE(file, nullptr);
    (void)std::fputs("kept", file);
    (void)std::fclose(file);
  }
  const int openBefore = open(existing.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(openBefore, 0);

  const int status = inChild([&] {
    if (!ForbidFileWrites()) return 77;
    // Writing, creating, truncating, renaming and removing: each refused with EACCES.
    if (open(existing.c_str(), O_WRONLY) >= 0 || errno != EACCES) return 1;
    if (open(fresh.c_str(), O_WRONLY | O_CREAT, 0600) >= 0 || errno != EACCES) return 2;
    if (truncate(existing.c_str(), 0) == 0 || errno != EACCES) return 3;
    if (rename(existing.c_str(), fresh.c_str()) == 0 || errno != EACCES) return 4;
    if (unlink(existing.c_str()) == 0 || errno != EACCES) return 5;
    if (mkdir((dir / "sub").c_str(), 0700) == 0 || errno != EACCES) return 6;
    // Reading still works, and so does a descriptor opened before the guard.
    const int reader = open(existing.c_str(), O_RDONLY);
    if (reader < 0) return 7;
    close(reader);
    return write(openBefore, "!", 1) == 1 ? 0 : 8;
  });
  close(openBefore);
  std::string content;
  {
    std::FILE* file = std::fopen(existing.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char buffer[16] = {};
    content.assign(buffer, std::fread(buffer, 1, sizeof buffer, file));
    (void)std::fclose(file);
  }
  const bool freshExists = std::filesystem::exists(fresh);
  std::filesystem::remove_all(dir);
  if (status == 77) GTEST_SKIP() << "the kernel has no Landlock";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(content, "kept!");
  EXPECT_FALSE(freshExists);
}

}  // namespace
}  // namespace tarnel
