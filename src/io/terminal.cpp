// SPDX-License-Identifier: Apache-2.0
#include "io/terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "io/output.h"

namespace tarnel {

namespace {

// What a signal handler restores: the terminal must not stay without echo after a Ctrl-C.
int gSavedFd = -1;
termios gSaved{};

constexpr std::array<int, 4> kEndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restoreAndEnd(int signal) {
  if (gSavedFd >= 0) (void)tcsetattr(gSavedFd, TCSAFLUSH, &gSaved);
  (void)std::signal(signal, SIG_DFL);
  (void)std::raise(signal);
}

void setHandlers(void (*handler)(int)) {
  for (const int signal : kEndingSignals) (void)std::signal(signal, handler);
}

}  // namespace

Terminal OpenTerminal() {
  Terminal terminal;
  terminal.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal.fd < 0) terminal.error = errno;
  return terminal;
}

int ReadHiddenLine(const Terminal& terminal, std::string_view prompt, std::string* line,
                   std::size_t maxSize) {
  line->clear();
  line->reserve(maxSize);  // no copy left behind by growing
  if (terminal.fd < 0) return terminal.error != 0 ? terminal.error : ENXIO;
  termios saved{};
  if (tcgetattr(terminal.fd, &saved) != 0) return errno;
  termios hidden = saved;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  hidden.c_lflag |= ICANON;
  gSaved = saved;
  gSavedFd = terminal.fd;
  setHandlers(restoreAndEnd);
  // Echo off before the prompt shows: what is typed once it shows is neither echoed nor flushed.
  int error = tcsetattr(terminal.fd, TCSAFLUSH, &hidden) != 0 ? errno : 0;
  if (error == 0) error = WriteAll(terminal.fd, prompt);
  bool ended = false;
  while (error == 0 && !ended) {
    char c = 0;
    const ssize_t count = read(terminal.fd, &c, 1);
    if (count < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    // The end of input before the newline, or a line past the limit: no whole passphrase.
    if (count == 0 || (c != '\n' && line->size() >= maxSize)) {
      error = ENOMSG;
    } else if (c == '\n') {
      ended = true;
    } else {
      line->push_back(c);
    }
  }
  (void)tcsetattr(terminal.fd, TCSAFLUSH, &saved);
  gSavedFd = -1;
  setHandlers(SIG_DFL);
  (void)WriteAll(terminal.fd, "\n");
  if (!line->empty() && line->back() == '\r') line->pop_back();
  if (error != 0) line->clear();
  return error;
}

}  // namespace tarnel
