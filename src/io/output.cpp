// SPDX-License-Identifier: Apache-2.0
#include "io/output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

int WriteOut(std::string_view text) { return WriteAll(STDOUT_FILENO, text); }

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
