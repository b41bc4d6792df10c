// SPDX-License-Identifier: Apache-2.0
#include "config/deadline_watch.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "config/logger.h"
#include "io/output.h"

namespace tarnel {

namespace {

struct Ending {
  PreparedLogLine line;
  std::string notes;
};

enum WatchState : int { kOff, kArmed, kEnding };

// The handler reads `current` and the ending it points at, which is never changed, nor freed
// before the watch stops: a handler that loaded it just before the next was published still
// reads a whole one.
std::atomic<Ending*> current{nullptr};
std::atomic<int> state{kOff};
static_assert(std::atomic<Ending*>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

std::vector<std::unique_ptr<Ending>>& endings() {
  static std::vector<std::unique_ptr<Ending>> kept;
  return kept;
}

timer_t timer{};
bool timerSet = false;

void onDeadline(int /*signal*/) {
  int armed = kArmed;
  if (!state.compare_exchange_strong(armed, kEnding)) return;
  Ending* ending = current.load(std::memory_order_acquire);
  if (ending != nullptr) {
    WritePreparedLine(&ending->line);
    (void)WriteAll(STDERR_FILENO, ending->notes);
  }
  _exit(1);
}

bool arm(std::chrono::steady_clock::time_point deadline) {
  struct sigaction action {};
  action.sa_handler = onDeadline;
  sigemptyset(&action.sa_mask);
  // Where the signal comes after the watch was stopped, what it interrupted carries on.
  action.sa_flags = SA_RESTART;
  if (sigaction(SIGALRM, &action, nullptr) != 0) return false;
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGALRM;
  // The steady clock is the monotonic one, which the timer then reads too.
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return false;
  timerSet = true;
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(nanos / 1'000'000'000);
  when.it_value.tv_nsec = static_cast<long>(nanos % 1'000'000'000);
  state.store(kArmed);
  // A deadline already past fires at once.
  return timer_settime(timer, TIMER_ABSTIME, &when, nullptr) == 0;
}

}  // namespace

bool WatchDeadline(const Context& ctx, std::chrono::steady_clock::time_point deadline,
                   std::string_view message, std::string_view notes) {
  auto ending =
      std::make_unique<Ending>(Ending{PrepareErrorLine(ctx, message), std::string(notes)});
  endings().reserve(endings().size() + 1);
  current.store(ending.get(), std::memory_order_release);
  endings().push_back(std::move(ending));
  return timerSet || arm(deadline);
}

void StopDeadlineWatch() {
  if (timerSet) {
    timer_delete(timer);
    timerSet = false;
  }
  if (state.exchange(kOff) == kEnding) {
    for (;;) pause();
  }
  // No handler reads them from here on. The lines name the URL, the identifier with it: freed,
  // they are cleared.
  current.store(nullptr);
  endings().clear();
  endings().shrink_to_fit();
}

}  // namespace tarnel
