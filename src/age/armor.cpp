// SPDX-License-Identifier: Apache-2.0
#include "age/armor.h"

#include <algorithm>
#include <utility>

#include "age/base64.h"
#include "age/secret.h"

namespace tarnel::age {

namespace {

// Turns binary data into the ASCII armor and back, a line at a time. On the way out, ArmorWriter
// cuts the bytes into lines of 48, gathers their base64 in a text buffer and hands that to the
// sink whenever it is large enough; Finish writes what is left. On the way in, ArmorReader holds
// one line back until the next one shows whether it was the last. DearmorInPlace points the
// reader's output at the text's own buffer, which works because writing stays behind reading.
constexpr std::string_view kBegin = "-----BEGIN AGE ENCRYPTED FILE-----";
constexpr std::string_view kEnd = "-----END AGE ENCRYPTED FILE-----";
constexpr std::size_t kColumns = 64;
constexpr std::size_t kLineBytes = ArmorReader::kLineBytes;
// Text is handed on in pieces of about this size: few calls, and little held.
constexpr std::size_t kPieceSize = std::size_t{64} * 1024;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view SkipSpace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  return text.substr(i);
}

// Takes one line off the front of *text, without its LF or CRLF; false at the end of the text.
// *ended says whether a line ending was there.
bool NextLine(std::string_view* text, std::string_view* line, bool* ended) {
  if (text->empty()) return false;
  const std::size_t newline = text->find('\n');
  if (newline == std::string_view::npos) {
    *line = *text;
    *text = {};
    *ended = false;
    return true;
  }
  *line = text->substr(0, newline);
  // Drops a single CR; a second one stays in the line, where it is no base64 character.
  if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
  text->remove_prefix(newline + 1);
  *ended = true;
  return true;
}

ArmorReader::Step Fault(std::string* reason, std::string_view why) {
  *reason = why;
  return ArmorReader::Step::kFault;
}

}  // namespace

bool StartsArmored(std::string_view text) { return SkipSpace(text).starts_with(kBegin); }

ArmorWriter::ArmorWriter(TextSink sink) : sink_(std::move(sink)) {
  // Room for a buffer just short of kPieceSize plus one line and its LF: Line flushes as soon as
  // the size is reached, so the text need not outgrow this.
  text_.reserve(kPieceSize + kColumns + 1);
  text_.append(kBegin).push_back('\n');
}

void ArmorWriter::Add(std::string_view binary) {
  // A line begun by an earlier piece is completed first.
  if (!carry_.empty()) {
    // With 40 bytes carried, at most 8 are taken here. If the line is still short after that, the
    // input is used up.
    const std::size_t take = std::min(kLineBytes - carry_.size(), binary.size());
    carry_.append(binary.substr(0, take));
    binary.remove_prefix(take);
    if (carry_.size() < kLineBytes) return;
    Line(carry_);
    carry_.clear();
  }
  for (; binary.size() >= kLineBytes; binary.remove_prefix(kLineBytes)) {
    Line(binary.substr(0, kLineBytes));
  }
  // Fewer than 48 bytes are left, perhaps none: a whole line is written at once, not carried.
  carry_.assign(binary);
}

void ArmorWriter::Line(std::string_view bytes) {
  const std::size_t at = text_.size();
  // 48 bytes take 64 characters and the LF; a last line of 10 bytes takes 16, padding included,
  // and the LF.
  text_.resize(at + Base64Size(bytes.size(), true) + 1);
  EncodeBase64(bytes, true, text_.data() + at);
  text_.back() = '\n';
  if (text_.size() >= kPieceSize) Flush();
}

void ArmorWriter::Finish() {
  if (!carry_.empty()) Line(carry_);
  carry_.clear();
  text_.append(kEnd).push_back('\n');
  Flush();
}

void ArmorWriter::Flush() {
  // The view is good during the call alone, as the buffer is cleared and refilled afterwards.
  sink_(text_);
  text_.clear();
}

std::string Armor(std::string_view binary) {
  std::string out;
  out.reserve(kBegin.size() + kEnd.size() + (binary.size() / kLineBytes + 1) * (kColumns + 1) + 2);
  ArmorWriter writer([&out](std::string_view piece) { out.append(piece); });
  writer.Add(binary);
  writer.Finish();
  return out;
}

ArmorReader::Step ArmorReader::Next(unsigned char* out, std::size_t* size, std::string* reason) {
  std::string_view line;
  bool ended = false;
  if (!started_) {
    started_ = true;
    text_ = SkipSpace(text_);
    if (!NextLine(&text_, &line, &ended) || line != kBegin || !ended)
      return Fault(reason, "the armor does not start with its BEGIN line");
  }
  // The call that met the END line may still have returned the last data line, so the end is
  // reported by the next call.
  if (ended_) return Step::kEnd;
  // A line of 64 columns is 48 whole bytes; only the last line may be shorter and end in
  // padding, so a line is decoded once the next one shows whether it was the last.
  while (true) {
    if (!NextLine(&text_, &line, &ended)) return Fault(reason, "the armor has no END line");
    if (line == kEnd) {
      ended_ = true;
      if (!SkipSpace(text_).empty()) return Fault(reason, "the armor is followed by other data");
      if (pending_.empty()) return Step::kEnd;
      // Padding is allowed here alone. Even a line of 64 columns may carry it: 46 or 47 bytes fill
      // one too.
      if (!DecodeBase64(pending_, true, out, size))
        return Fault(reason, "the armor is not canonical base64");
      return Step::kLine;
    }
    if (line.empty()) return Fault(reason, "the armor has an empty line");
    if (line.size() > kColumns) return Fault(reason, "an armor line is longer than 64 columns");
    // Empty lines were refused above, so an empty `previous` means that this is the first data
    // line and nothing can be decoded yet.
    const std::string_view previous = std::exchange(pending_, line);
    if (previous.empty()) continue;
    if (previous.size() < kColumns) return Fault(reason, "a short armor line is not the last");
    if (!DecodeBase64(previous, false, out, size))
      return Fault(reason, "the armor is not canonical base64");
    return Step::kLine;
  }
}

bool DearmorInPlace(std::string* text, std::string* reason) {
  ArmorReader reader(*text);
  // A full line puts 48 bytes where 64 characters were read, and the BEGIN line is a head start.
  auto* out = reinterpret_cast<unsigned char*>(text->data());
  std::size_t at = 0;
  while (true) {
    std::size_t size = 0;
    const ArmorReader::Step step = reader.Next(out + at, &size, reason);
    if (step == ArmorReader::Step::kFault) {
      ClearString(text);
      return false;
    }
    if (step == ArmorReader::Step::kEnd) break;
    at += size;
  }
  // The reader's views point into this buffer, so it is resized after the last call to Next.
  text->resize(at);
  return true;
}

bool Dearmor(std::string_view text, std::string* binary, std::string* reason) {
  binary->assign(text);
  return DearmorInPlace(binary, reason);
}

}  // namespace tarnel::age
