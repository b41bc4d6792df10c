// SPDX-License-Identifier: Apache-2.0
#include "get.h"

#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "age/age.h"
#include "cli/end_to_end.h"
#include "cli/notes.h"
#include "cli/option_table.h"
#include "cli/options.h"
#include "cli/pasted_line.h"
#include "command_environment.h"
#include "command_steps.h"
#include "config/logger.h"
#include "io/output.h"
#include "io/terminal.h"
#include "io/whole_input.h"
#include "net/exchange.h"
#include "url/masking.h"

namespace tarnel {

namespace {

std::string getHelp() {
  return "Get some data from tarnel.\n"
         "Usage:\n"
         "  tarnel get [options] <identifier>\n"
         "\n"
         "Options:\n" +
         GetHelpOptionLines() +
         "\n"
         "Example:\n"
         "  $ tarnel get copper-lamp-elk-river\n"
         "  this is my secret text\n";
}

// Far more than a pasted line of put's holds, the longest identifier and its key included.
constexpr size_t kMaxLineSize = size_t{64} * 1024;

// Without an identifier, it is read from standard input where that is no terminal: one line, as
// put printed it or after "tarnel get", whose options count over those of the command line. False
// with `status` set where the command ends.
bool readLineFromInput(const Context& ctx, std::string_view help, ParsedOptions* parsed,
                       int* status) {
  if (!parsed->remaining.empty() || isatty(STDIN_FILENO) != 0) return true;
  WholeInput input = ReadStandardInputLine(kMaxLineSize);
  std::vector<std::string> words;
  std::string reason;
  if (input.outcome == InputOutcome::Failed) {
    reason = std::strerror(input.error);
  } else if (input.outcome == InputOutcome::TooLarge) {
    reason = "the line is longer than " + std::to_string(kMaxLineSize) + " bytes";
  } else if (SplitPastedLine(input.data, &words, &reason)) {
    reason.clear();
  }
  if (!reason.empty()) {
    LogError(ctx, "Failed to read the identifier from standard input: " + reason);
    *status = 1;
    return false;
  }
  if (words.empty()) return true;  // an empty line keeps the help text, as no line does
  ParsedOptions fromLine;
  if (!ParseCommandOptions("get", GetOptionSpecs(), words, help, &fromLine, status)) return false;
  for (size_t i = 0; i < fromLine.values.size(); ++i) {
    if (fromLine.values[i].given) parsed->values[i] = std::move(fromLine.values[i]);
  }
  parsed->remaining = std::move(fromLine.remaining);
  parsed->endedByDoubleDash = fromLine.endedByDoubleDash;
  return true;
}

// The fetched message decrypted in place, whole and verified, or an ERROR line and false. Its
// header says first whether a passphrase opens it, so that it is read once, and then overwritten.
bool decrypt(const Context& ctx, const AgeIdentity* identity, const Terminal& terminal,
             std::string* body) {
  if (!LooksLikeAgeMessage(*body)) {
    LogError(ctx, "Failed to decrypt the data: " + NotAgeMessageReason());
    return false;
  }
  AgeFailure failure;
  bool decrypted = false;
  // With a key, the passphrase is asked only where the key cannot open the message.
  if (NeedsPassphrase(*body)) {
    std::string passphrase;
    if (const int error = ReadHiddenLine(terminal, "Passphrase: ", &passphrase, kMaxPassphraseSize);
        error != 0) {
      LogError(ctx, "Failed to read the passphrase: " + PassphraseReadReason(error));
      return false;
    }
    decrypted = DecryptWithPassphrase(body, passphrase, &failure);
  } else if (identity != nullptr) {
    decrypted = DecryptWithIdentity(body, *identity, &failure);
  } else {
    LogError(ctx, "Failed to decrypt the data: " + NeedsKeyReason());
    return false;
  }
  if (!decrypted) {
    LogError(ctx, "Failed to decrypt the data: " + AgeFailureReason(failure));
    return false;
  }
  return true;
}

// `urlShown`: the URL of the request's first hop, as failures show it.
std::vector<std::string> failureNotes(const ExchangeFailure& failure,
                                      const BaseUrlProblems& problems,
                                      const std::string& identifier, const std::string& urlShown) {
  // Then the status says nothing about the identifier.
  if (identifier.empty()) return {EmptyIdentifierNote()};
  if (!problems.apiPath.empty()) return {};
  std::string note = GetStatusNote(failure.status, identifier);
  // An identifier that changes the path, or a redirect, explains the status otherwise.
  if (note.empty() && IsPlainIdentifier(identifier) && failure.shownUrl == urlShown) {
    note = NotTheServiceNote(failure.status);
  }
  if (note.empty()) return {};
  return {std::move(note)};
}

}  // namespace

int get(const Context& ctx, const std::vector<std::string>& args) {
  const std::string help = getHelp();
  ParsedOptions parsed;
  int status = 0;
  if (!ParseCommandOptions("get", GetOptionSpecs(), args, help, &parsed, &status)) return status;
  if (!readLineFromInput(ctx, help, &parsed, &status)) return status;
  const GetOptions options = ReadGetOptions(parsed);
  const bool withKey = OptionGiven(GetOptionSpecs(), parsed, "key");
  const bool decrypting = withKey || options.passphrase;
  if (options.raw && decrypting) {
    WriteNote(RawWithDecryptionNote(withKey));
    return EndWithText(help, 2);
  }

  if (parsed.remaining.size() != 1) {
    std::vector<WrittenOption> late;
    if (!parsed.endedByDoubleDash && !parsed.remaining.empty()) {
      late = OptionsAmong(GetOptionSpecs(), std::span(parsed.remaining).subspan(1));
    }
    if (!late.empty()) {
      WriteNote(GetLateOptionsNote(late));
    } else if (parsed.remaining.size() > 1) {
      WriteNote(GetIdentifierCountNote(parsed.remaining));
    }
    return EndWithText(help, 1);
  }

  // Only once the options ask for a request: help and option errors need none of it.
  const Terminal terminal = GuardRequestRun(decrypting);
  const CommandEnvironment env = ReadCommandEnvironment();
  // Checked before anything is fetched: a mistyped key must not cost a -once secret.
  if (decrypting) LoadCryptoPolicy(ctx, env.network);
  AgeIdentity identity;
  if (withKey) {
    AgeFailure failure;
    if (!ParseAgeIdentity(options.key, &identity, &failure)) {
      LogError(ctx, "Failed to read the key: " + AgeFailureReason(failure));
      return 1;
    }
  }
  if (options.passphrase && terminal.fd < 0) {
    LogError(ctx, "Failed to read the passphrase: " + PassphraseReadReason(terminal.error));
    return 1;
  }

  const std::string& identifier = parsed.remaining[0];
  std::string bodyBytes;
  ExchangeFailure failure;  // where the URL does not parse: no request could be created
  std::vector<std::string_view> path{"/api/data"};
  if (options.raw) path.emplace_back("/raw");
  path.emplace_back(identifier);
  std::optional<HopUrl> url = ServiceUrl(env.base, path);
  const std::string urlShown = url ? url->shown : "";
  // A URL given as the identifier is joined into the path, its password with it.
  const FailureReport report{
      env.base, PasswordTexts(identifier),
      [&identifier, &urlShown](const ExchangeFailure& failed, const BaseUrlProblems& problems) {
        return failureNotes(failed, problems, identifier, urlShown);
      }};
  if (!url || !RunWatchedExchange(ctx, ExchangeRequest{"GET", std::move(*url), "", false, 200},
                                  env.network, report, &bodyBytes, &failure)) {
    ReportExchangeFailure(ctx, failure, report);
    return 1;
  }
  std::string note;
  if (decrypting) {
    if (!decrypt(ctx, withKey ? &identity : nullptr, terminal, &bodyBytes)) return 1;
  } else if (!options.raw && LooksLikeAgeMessage(bodyBytes)) {
    note = EncryptedDataNote(NeedsPassphrase(bodyBytes));
  }
  const int error = WriteOutAndClose(bodyBytes);
  if (!note.empty()) WriteNote(note);
  if (error != 0) {
    WriteNote(GetOutputFailedNote(std::strerror(error)));
    return 1;
  }
  return 0;
}

}  // namespace tarnel
