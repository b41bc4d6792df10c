// SPDX-License-Identifier: Apache-2.0
#include "io/whole_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace tarnel {
namespace {

// One step of a scripted stream: bytes handed out, or a failed read with this errno.
struct Step {
  std::string bytes;
  int error = 0;
};

// A reader that plays `steps` in order, then reports the end; never more than `size` at once.
ReadSome scripted(std::vector<Step> steps) {
  return [steps = std::move(steps), next = size_t{0}, offset = size_t{0}](
             char* buffer, size_t size, int* error) mutable -> long {
    while (next < steps.size()) {
      const Step& step = steps[next];
      if (step.error != 0) {
        ++next;
        *error = step.error;
        return -1;
      }
      if (offset == step.bytes.size()) {
        ++next;
        offset = 0;
        continue;
      }
      const size_t count = std::min(size, step.bytes.size() - offset);
      step.bytes.copy(buffer, count, offset);
      offset += count;
      return static_cast<long>(count);
    }
    return 0;
  };
}

TEST(ReadWhole, KeepsEveryByteAcrossReadsAndInterruptions) {
  const std::string binary("a\0b\xff\xfe\r\n", 7);
  const std::string large(size_t{300} * 1024, 'x');  // more than one buffer's worth
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::string want;
  } cases[] = {
      {"nothing", {}, ""},
      {"NUL and invalid bytes", {{binary}}, binary},
      {"several reads", {{"one "}, {"two"}, {"\n"}}, "one two\n"},
      {"interrupted", {{"be"}, {"", EINTR}, {"fore"}, {"", EINTR}}, "before"},
      {"larger than the buffer", {{large}, {"!"}}, large + "!"},
  };
  for (const auto& c : cases) {
    const WholeInput input = ReadWhole(scripted(c.steps));
    EXPECT_EQ(input.outcome, InputOutcome::Read) << c.name;
    EXPECT_EQ(input.data, c.want) << c.name;
  }
}

TEST(ReadWhole, ClosedDescriptorAndFailedRead) {
  const struct {
    const char* name;
    std::vector<Step> steps;
    InputOutcome want;
    int error;
  } cases[] = {
      {"closed", {{"", EBADF}}, InputOutcome::NotOpen, EBADF},
      {"a directory", {{"", EISDIR}}, InputOutcome::Failed, EISDIR},
      {"fails after some data", {{"partial"}, {"", EIO}, {"more"}}, InputOutcome::Failed, EIO},
  };
  for (const auto& c : cases) {
    const WholeInput input = ReadWhole(scripted(c.steps));
    EXPECT_EQ(input.outcome, c.want) << c.name;
    EXPECT_EQ(input.error, c.error) << c.name;
    EXPECT_EQ(input.data, "") << c.name;  // nothing half-read is ever used
  }
}

TEST(ReadWhole, StopsBeyondTheLimit) {
  for (const size_t limit : {size_t{5}, size_t{6}}) {
    const WholeInput input = ReadWhole(scripted({{"abcd"}, {"ef"}}), limit);
    EXPECT_EQ(input.outcome, limit == 6 ? InputOutcome::Read : InputOutcome::TooLarge) << limit;
    EXPECT_EQ(input.data, limit == 6 ? "abcdef" : "") << limit;
  }
}

TEST(ReadFirstLine, StopsAtTheFirstNewlineWithinTheLimit) {
  const struct {
    std::vector<Step> steps;
    InputOutcome outcome;
    std::string line;
  } cases[] = {
      {{{"abc\ndef\n"}}, InputOutcome::Read, "abc"},
      {{{"ab"}, {"", EINTR}, {"c\nd"}}, InputOutcome::Read, "abc"},
      {{{"ab"}, {"cde"}}, InputOutcome::Read, "abcde"},
      {{}, InputOutcome::Read, ""},
      {{{"\nrest"}}, InputOutcome::Read, ""},
      {{{"12345"}, {"6\n"}}, InputOutcome::TooLarge, ""},
      {{{"12345\n"}}, InputOutcome::Read, "12345"},
      {{{"ab"}, {"", EIO}}, InputOutcome::Failed, ""},
      {{{"", EBADF}}, InputOutcome::NotOpen, ""},
  };
  for (const auto& c : cases) {
    const WholeInput input = ReadFirstLine(scripted(c.steps), 5);
    EXPECT_EQ(input.outcome, c.outcome) << c.line;
    EXPECT_EQ(input.data, c.line);
  }
}

}  // namespace
}  // namespace tarnel
