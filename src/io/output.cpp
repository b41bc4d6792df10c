// SPDX-License-Identifier: Apache-2.0
#include "io/output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tarnel {

void IgnoreOutputSignals() {
  (void)std::signal(SIGPIPE, SIG_IGN);
  (void)std::signal(SIGXFSZ, SIG_IGN);
}

int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t count = write(fd, text.data(), text.size());
    if (count >= 0) {
      text.remove_prefix(static_cast<std::size_t>(count));
      continue;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EAGAIN && error != EWOULDBLOCK) return error;
    // Inherited in non-blocking mode: wait until it takes more.
    pollfd ready{fd, POLLOUT, 0};
    if (poll(&ready, 1, -1) < 0 && errno != EINTR) return errno;
  }
  return 0;
}

namespace {

constexpr std::size_t kDefaultPipeSize = std::size_t{64} * 1024;

// The most an unprivileged process may give a pipe; 0 where it cannot be read.
long pipeMaxSize() {
  std::FILE* file = std::fopen("/proc/sys/fs/pipe-max-size", "re");
  if (file == nullptr) return 0;
  std::array<char, 32> text{};
  const bool read = std::fgets(text.data(), text.size(), file) != nullptr;
  (void)std::fclose(file);
  return read ? std::strtol(text.data(), nullptr, 10) : 0;
}

// A text larger than a pipe holds would go out a pipe's worth at a time, each waiting for the
// reader; a larger pipe takes it in fewer rounds. A guess, not a requirement: where the pipe
// cannot grow, the write goes on as it is.
void enlargePipeFor(int fd, std::size_t size) {
  struct stat status {};
  if (size <= kDefaultPipeSize || fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
  const int wanted = size > (1U << 30) ? 1 << 30 : static_cast<int>(size);
  if (fcntl(fd, F_SETPIPE_SZ, wanted) >= 0 || errno != EPERM) return;
  const long most = pipeMaxSize();
  if (most > static_cast<long>(kDefaultPipeSize) && most < wanted) {
    (void)fcntl(fd, F_SETPIPE_SZ, static_cast<int>(most));
  }
}

}  // namespace

int WriteOut(std::string_view text) {
  enlargePipeFor(STDOUT_FILENO, text.size());
  return WriteAll(STDOUT_FILENO, text);
}

int CloseOut() {
  if (close(STDOUT_FILENO) == 0 || errno == EBADF || errno == EINTR) return 0;
  return errno;
}

std::string NoteLine(std::string_view text) {
  std::string line = "tarnel: ";
  line += text;
  line += '\n';
  return line;
}

void WriteNote(std::string_view text) { (void)WriteAll(STDERR_FILENO, NoteLine(text)); }

}  // namespace tarnel
