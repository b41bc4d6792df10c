// SPDX-License-Identifier: Apache-2.0
#include "cli/end_to_end.h"

#include <cerrno>
#include <cstring>

#include "text/quote.h"

namespace tarnel {

namespace {

// Composes shell lines and one-line messages from identifiers, URLs, keys and failure values; it
// writes nothing itself and keeps no state. KeyLines and PassphraseLines begin with the line that
// KeyGetLine or PassphraseGetLine returns, then add a curl pipeline for the same data. Values
// placed in a command go through ShellWord and then PrintableText. An identifier or URL that
// begins with a dash gets "-- " or "--url " before it, or it would be read as an option.
std::string idWord(std::string_view id) {
  return (id.starts_with('-') ? "-- " : "") + PrintableText(ShellWord(id));
}

// -f: a refused request prints nothing for age to read, and curl says why.
std::string curlWords(std::string_view url) {
  return std::string("curl -fsS ") + (url.starts_with('-') ? "--url " : "") +
         PrintableText(ShellWord(url));
}

}  // namespace

std::string KeyGetLine(std::string_view key, std::string_view id) {
  return "tarnel get -key " + PrintableText(ShellWord(key)) + " " + idWord(id);
}

std::string PassphraseGetLine(std::string_view id) {
  return "tarnel get -passphrase " + idWord(id);
}

std::string KeyLines(std::string_view id, std::string_view url, std::string_view key) {
  // The doubled backslash leaves a backslash and an n in the printed line, so it is the shell's
  // printf that ends the key with a newline when the line is run.
  return KeyGetLine(key, id) + "\n" + curlWords(url) + " | age -d -i <(printf '%s\\n' " +
         PrintableText(ShellWord(key)) + ")\n";
}

std::string PassphraseLines(std::string_view id, std::string_view url) {
  return PassphraseGetLine(id) + "\n" + curlWords(url) + " | age -d\n";
}

std::string EncryptWithCreateNote() {
  return "-create cannot go with -encrypt: the service makes the secret that -create asks for, so "
         "it knows it; give the data instead (tarnel put -encrypt <data>)";
}

std::string PassphraseWithoutEncryptNote() {
  return "-passphrase chooses how -encrypt encrypts, and goes with it "
         "(tarnel put -encrypt -passphrase <data>)";
}

std::string RawWithDecryptionNote(bool key) {
  return std::string(key ? "-key" : "-passphrase") +
         " cannot go with -raw: -raw prints the form in which the service stores the data, "
         "which is not an age message; leave out -raw";
}

std::string EncryptedDataNote(bool passphrase) {
  if (passphrase) {
    return "the data is encrypted end to end with a passphrase: tarnel get -passphrase "
           "<identifier> asks for it and decrypts it";
  }
  return "the data is encrypted end to end: it needs the key that came with its identifier "
         "(tarnel get -key <key> <identifier>)";
}

// Each step gives a fixed text, and a reason, where there is one, follows it in brackets with its
// control bytes escaped: a damaged armor with reason "x" gives "the armor is damaged (x)". A new
// AgeStep needs a case here, or its text would be empty.
std::string AgeFailureReason(const AgeFailure& failure) {
  std::string what;
  switch (failure.step) {
    case AgeStep::kKey:
      what = "the key is not valid";
      break;
    case AgeStep::kArmor:
      what = "the armor is damaged";
      break;
    case AgeStep::kHeader:
      what = "the header is not valid";
      break;
    case AgeStep::kNoIdentity:
      what = "no identity matches: the key is not the one it was encrypted to";
      break;
    case AgeStep::kPassphrase:
      what = "the passphrase is wrong";
      break;
    case AgeStep::kPayload:
      what = "the payload is damaged or cut short";
      break;
    case AgeStep::kRandom:
      what = "no random bytes";
      break;
  }
  if (failure.reason.empty()) return what;
  return what + " (" + PrintableText(failure.reason) + ")";
}

std::string NotAgeMessageReason() {
  return "the data is no age message: it was not stored with put -encrypt";
}

std::string NeedsKeyReason() {
  return "the data is encrypted to a key, not with a passphrase: it needs the key that came with "
         "its identifier (tarnel get -key <key> <identifier>)";
}

// ENOMSG here means that the terminal gave no complete line. The next three values are what
// opening or using /dev/tty gives where the process has no terminal, so they share one
// explanation; other values get the system's own text.
std::string PassphraseReadReason(int error) {
  if (error == ENOMSG) return "no whole line was read from the terminal";
  if (error == ENXIO || error == ENOTTY || error == ENOENT) {
    return "there is no terminal to ask on (it is asked on /dev/tty, never taken as an argument)";
  }
  return std::string("the terminal: ") + std::strerror(error);
}

}  // namespace tarnel
