// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The ASCII armor: padded base64 in lines of 64 columns between a BEGIN and an END line, read
// strictly (line endings LF or CRLF, whitespace only before the BEGIN and after the END line).
namespace tarnel::age {

// Receives text in order, a piece at a time.
using TextSink = std::function<void(std::string_view piece)>;

// Writes the armor of binary data given in pieces, so that neither the whole binary form nor the
// whole text needs to be held: Add as the bytes come, then Finish once.
class ArmorWriter {
 public:
  explicit ArmorWriter(TextSink sink);
  void Add(std::string_view binary);
  void Finish();

 private:
  void Line(std::string_view bytes);
  void Flush();

  TextSink sink_;
  std::string carry_;  // the bytes of a line not yet whole
  std::string text_;   // lines written, not yet handed on
};

// Reads an armor by its rules, a line at a time, so that a reader can stop early or decode over
// the text itself.
class ArmorReader {
 public:
  static constexpr std::size_t kLineBytes = 48;  // the bytes of one full line
  enum class Step { kLine, kEnd, kFault };

  explicit ArmorReader(std::string_view text) : text_(text) {}
  // kLine: a line's bytes are at `out` (room for kLineBytes) and *size says how many; they are
  // written only once the text past the line has been read, so `out` may lie anywhere before
  // the line in the text's own buffer. kEnd: the armor ended well. kFault: *reason says why.
  Step Next(unsigned char* out, std::size_t* size, std::string* reason);

 private:
  std::string_view text_;
  std::string_view pending_;  // a line decoded once the next shows whether it was the last
  bool started_ = false;
  bool ended_ = false;
};

std::string Armor(std::string_view binary);
// False with a reason (no secret in it) when the text is not a well-formed armor.
bool Dearmor(std::string_view text, std::string* binary, std::string* reason);
// The same, decoded over the text itself (the binary form is shorter, and written behind what is
// still to be read): on success *text holds the binary form; on failure it is cleared.
bool DearmorInPlace(std::string* text, std::string* reason);
// True when the text starts, after optional whitespace, with the BEGIN line.
bool StartsArmored(std::string_view text);

}  // namespace tarnel::age
