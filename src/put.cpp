// SPDX-License-Identifier: Apache-2.0
#include "put.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "age/age.h"
#include "cli/end_to_end.h"
#include "cli/notes.h"
#include "cli/option_table.h"
#include "cli/options.h"
#include "command_environment.h"
#include "command_steps.h"
#include "config/context.h"
#include "config/logger.h"
#include "config/values.h"
#include "config/version.h"
#include "io/output.h"
#include "io/terminal.h"
#include "io/whole_input.h"
#include "net/exchange.h"
#include "records/json_string.h"
#include "records/records.h"
#include "text/format.h"
#include "text/quote.h"
#include "text/text.h"
#include "url/masking.h"
#include "url/url.h"

namespace tarnel {

namespace {

std::string putHelp() {
  // The example's link uses the built-in service address, whatever TARNEL_HOST says.
  const std::string host = DefaultString("TARNEL_HOST");
  return "Put some data into tarnel.\n"
         "Usage:\n"
         "  tarnel put [options] <data>\n"
         "\n"
         "Options:\n" +
         PutHelpOptionLines() +
         "\n"
         "Example:\n"
         "  $ tarnel put -words this is my secret text\n"
         "  tarnel get copper-lamp-elk-river\n"
         "  curl " +
         host + "/collect/copper-lamp-elk-river\n";
}

std::string joinWithBlanks(const std::vector<std::string>& words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += ' ';
    text += words[i];
  }
  return text;
}

std::string languageOf(const std::string& lang) {
  return lang == "de" || lang == "es" || lang == "fr" ? lang : "en";
}

// Without an authority the path may hold what the user meant as credentials ("http:/u:pw@h").
std::string requestLine(const HopUrl& url, const ServiceBase& base, size_t bodySize) {
  const Url& parsed = url.parsed;
  std::string shown = parsed.scheme + "://" + HostWithPort(parsed) + parsed.path;
  if (!parsed.hasUser && parsed.host.empty() && parsed.port.empty()) {
    // Nothing stands between "://" and the path: the line names no authority.
    shown = RedactWithoutAuthority(shown);
  }
  shown = PrintableText(MaskSecrets(shown, base.passwordTexts));
  return Format("Making request %s (body size %zu bytes)", shown.c_str(), bodySize);
}

// The data piped in; `endStatus` is set where the command ends here instead (a read that failed,
// nothing piped in, or bytes that are not text), after its line or help text.
struct PipedData {
  std::string data;
  std::optional<int> endStatus;
};

PipedData readPipedData(const Context& ctx, const ParsedOptions& parsed, const PutOptions& options,
                        const std::string& help) {
  // Data piped in stays out of the process list and the shell's history.
  WholeInput input;
  if (isatty(STDIN_FILENO) == 0) input = ReadStandardInput();
  if (input.outcome == InputOutcome::Failed || input.outcome == InputOutcome::TooLarge) {
    const std::string reason = input.outcome == InputOutcome::TooLarge
                                   ? Format("the data is larger than %zu bytes", kMaxInputSize)
                                   : std::string(std::strerror(input.error));
    LogError(ctx, "Failed to read data from standard input: " + reason);
    return {{}, 1};
  }
  if (input.data.empty()) {
    const int helpStatus = EndWithText(help, 1);
    WriteNote(OptionGiven(PutOptionSpecs(), parsed, "create") ? CreateLengthNote(options.create)
                                                              : NoDataNote());
    return {{}, helpStatus};
  }
  // The record carries text: other bytes would be stored changed. Encrypted, any bytes are.
  if (const size_t offset = InvalidUtf8Offset(input.data);
      !options.encrypt && offset != std::string::npos) {
    LogError(ctx, "Failed to read data from standard input: " + NotUtf8InputReason(offset));
    return {{}, 1};
  }
  // Escaping may make the data six times as long: past the bound the request is not built.
  // Encrypted, what is escaped is the armor, which never comes near it.
  if (const size_t escaped = options.encrypt ? 0 : JsonStringSize(input.data);
      escaped > kMaxRequestSize) {
    LogError(ctx, "Failed to read data from standard input: " +
                      EscapedInputTooLargeReason(escaped, kMaxRequestSize));
    return {{}, 1};
  }
  return {std::move(input.data), std::nullopt};
}

// The notes after the line of a failed exchange. `dataUrlShown`: the request's URL as failures
// show it.
std::vector<std::string> failureNotes(const ExchangeFailure& failure,
                                      const BaseUrlProblems& problems, const PutOptions& options,
                                      bool noData, const std::string& dataUrlShown) {
  if (failure.status == 400 && options.create > kMaxCreateLength) {
    return {CreateLengthNote(options.create)};
  }
  if (failure.status == 400 && options.create < 1 && noData) return {EmptyDataNote()};
  if (problems.apiPath.empty() && failure.method == "POST" && failure.shownUrl == dataUrlShown) {
    // A wrong base path has its own note; after a redirect, the status is the other server's.
    std::string note = NotTheServiceNote(failure.status);
    if (!note.empty()) return {std::move(note)};
  }
  return {};
}

// Built only when printed: the salt's text alone takes up to four bytes per byte.
void logReply(const Context& ctx, const RespData& respData) {
  if (!GetContextDebug(ctx)) return;
  LogDebug(ctx, "Data passphrase: " + PrintableText(respData.Id));
  LogDebug(ctx, "Data url: " + PrintableText(respData.Url));
  LogDebug(ctx, "Data expires: " + PrintableText(respData.Expires));
  LogDebug(ctx, "Encryption: " + PrintableText(FormatEncryption(respData.Encryption)));
  LogDebug(ctx, "Scrypt: " + FormatScrypt(respData.Scrypt));
}

// What the user may have meant otherwise, said after the output so that it never stands
// between the user and the identifier.
void writeNotesAfterOutput(const ParsedOptions& parsed, const PutOptions& options,
                           const std::string& sentData, const RespData& respData) {
  if (!options.jsonOut &&
      (PrintableText(respData.Id) != respData.Id || PrintableText(respData.Url) != respData.Url)) {
    WriteNote(
        "the service's identifier or link holds characters shown escaped, which the lines above "
        "do not pass as sent (put -json prints the reply as it came)");
  }
  // Options written after the data went with it; the first remaining argument is never one.
  if (!parsed.endedByDoubleDash && !parsed.remaining.empty()) {
    const std::vector<WrittenOption> late =
        OptionsAmong(PutOptionSpecs(), std::span(parsed.remaining).subspan(1));
    if (!late.empty()) WriteNote(PutLateOptionsNote(late, options.create >= 1));
  }
  if (const size_t offset = InvalidUtf8Offset(sentData); offset != std::string::npos) {
    WriteNote(NotUtf8DataNote(offset));
  }
  if (OptionGiven(PutOptionSpecs(), parsed, "lang")) {
    if (languageOf(options.lang) != options.lang) WriteNote(UnknownLanguageNote(options.lang));
    if (!options.words) WriteNote(LanguageWithoutWordsNote());
  }
}

// Asked twice, so that a slip of the finger cannot make the data unreadable.
bool askNewPassphrase(const Terminal& terminal, std::string* passphrase, std::string* reason) {
  std::string again;
  int error = ReadHiddenLine(terminal, "Passphrase for the data: ", passphrase, kMaxPassphraseSize);
  if (error == 0) error = ReadHiddenLine(terminal, "The same again: ", &again, kMaxPassphraseSize);
  if (error != 0) {
    *reason = PassphraseReadReason(error);
  } else if (passphrase->empty()) {
    *reason = "the passphrase is empty";
  } else if (*passphrase != again) {
    *reason = "the two passphrases differ";
  } else {
    return true;
  }
  passphrase->clear();
  return false;
}

// The data encrypted, to a new identity or with a passphrase, and sealed straight into the
// request's body as the text to store: the message is never held beside the plaintext and the body.
bool encryptData(const Context& ctx, const PutOptions& options, const Terminal& terminal,
                 std::string_view data, const RequestData& requestData, AgeIdentity* identity,
                 std::string* body) {
  const size_t bound = AgeMessageSizeBound(data.size(), true);
  // The armor's line endings, one in 65 characters, each take two in the body.
  RequestDataWriter writer(bound + bound / 64);
  const AgeMessageSink sink = [&writer](std::string_view piece) { writer.AppendValue(piece); };
  AgeFailure failure;
  bool sealed = false;
  if (options.passphrase) {
    std::string passphrase;
    std::string reason;
    if (!askNewPassphrase(terminal, &passphrase, &reason)) {
      LogError(ctx, "Failed to read the passphrase: " + reason);
      return false;
    }
    sealed = EncryptWithPassphrase(data, passphrase, kAgeDefaultScryptLogN, true, sink, &failure);
  } else {
    sealed = GenerateAgeIdentity(identity, &failure) &&
             EncryptToRecipient(data, identity->recipient, true, sink, &failure);
  }
  if (!sealed) {
    LogError(ctx, "Failed to encrypt the data: " + AgeFailureReason(failure));
    return false;
  }
  *body = writer.Finish(requestData);
  return true;
}

}  // namespace

int put(const Context& ctx, const std::vector<std::string>& args) {
  const std::string help = putHelp();
  ParsedOptions parsed;
  int status = 0;
  if (!ParseCommandOptions("put", PutOptionSpecs(), args, help, &parsed, &status)) return status;
  const PutOptions options = ReadPutOptions(parsed);
  // Refused before anything is sent, as a malformed option is.
  if (options.encrypt && OptionGiven(PutOptionSpecs(), parsed, "create")) {
    WriteNote(EncryptWithCreateNote());
    return EndWithText(help, 2);
  }
  if (options.passphrase && !options.encrypt) {
    WriteNote(PassphraseWithoutEncryptNote());
    return EndWithText(help, 2);
  }

  // Only once the options ask for a request: help and option errors need none of it.
  const Terminal terminal = GuardRequestRun(options.encrypt && options.passphrase);
  const CommandEnvironment env = ReadCommandEnvironment();
  constexpr std::array<std::string_view, 1> kDataPath{"/api/data"};
  std::optional<HopUrl> putDataUrl = ServiceUrl(env.base, kDataPath);
  const std::string dataUrlShown = putDataUrl ? putDataUrl->shown : "";

  Context runCtx = ctx;
  if (options.verbose) runCtx = SetContextDebug(runCtx, true);
  LogDebug(runCtx, Format("tarnel version: %s", Version));
  LogDebug(runCtx, "Using backend " + PrintableText(env.base.shown));

  RequestData requestData;
  requestData.Once = options.once;
  requestData.Words = options.words;
  requestData.ClientVersion = Version;
  requestData.Lang = languageOf(options.lang);
  // With -encrypt the data is any bytes, since what is stored is the message's text.
  std::string data;
  if (options.create >= 1) {
    requestData.Create = options.create;
  } else if (parsed.remaining.empty()) {
    PipedData piped = readPipedData(runCtx, parsed, options, help);
    if (piped.endStatus) return *piped.endStatus;
    data = std::move(piped.data);
  } else {
    data = joinWithBlanks(parsed.remaining);
  }
  AgeIdentity identity;
  const bool encrypting = options.encrypt && options.create < 1;
  std::string body;
  if (encrypting) {
    LoadCryptoPolicy(runCtx, env.network);
    if (!encryptData(runCtx, options, terminal, data, requestData, &identity, &body)) return 1;
  } else {
    requestData.DataValue = std::move(data);
    body = EncodeRequestData(requestData);
  }
  data = std::string();  // given back, and so cleared, before the request is made

  // Encrypted, the value sent is the message, never empty.
  const bool noData = !encrypting && requestData.DataValue.empty();
  const FailureReport report{
      env.base, {}, [&](const ExchangeFailure& failure, const BaseUrlProblems& problems) {
        return failureNotes(failure, problems, options, noData, dataUrlShown);
      }};
  std::string bodyBytes;
  ExchangeFailure failure;  // where the URL does not parse: no request could be created
  bool received = false;
  if (putDataUrl) {
    ExchangeRequest request{"POST", std::move(*putDataUrl), std::move(body), true, 201};
    if (GetContextDebug(runCtx)) {
      LogDebug(runCtx, requestLine(request.url, env.base, request.body.size()));
    }
    received = RunWatchedExchange(runCtx, request, env.network, report, &bodyBytes, &failure);
  }
  if (!received) {
    ReportExchangeFailure(runCtx, failure, report);
    return 1;
  }
  LogDebug(runCtx, Format("Received response (body size %zu bytes)", bodyBytes.size()));

  RespData respData;
  std::string decodeError;
  if (!DecodeRespData(bodyBytes, &respData, &decodeError)) {
    LogError(runCtx, "Failed to read api response: " + decodeError);
    return 1;
  }
  logReply(runCtx, respData);

  const bool withKey = options.encrypt && !options.passphrase;
  std::string output;
  if (options.jsonOut) {
    std::optional<std::string> withMember;
    if (withKey) withMember = WithStringMember(bodyBytes, "key", identity.secretKey);
    output = withMember ? std::move(*withMember) : bodyBytes;
  } else if (withKey) {
    output = KeyLines(respData.Id, respData.Url, identity.secretKey);
  } else if (options.encrypt) {
    output = PassphraseLines(respData.Id, respData.Url);
  } else {
    output = PastableLines(respData.Id, respData.Url);
  }
  const int error = WriteOutAndClose(output);
  if (error != 0) {
    // These lines held the only copy of the identifier, and of the key.
    const std::string getLine = withKey           ? KeyGetLine(identity.secretKey, respData.Id)
                                : options.encrypt ? PassphraseGetLine(respData.Id)
                                                  : GetCommandLine(respData.Id);
    WriteNote(PutOutputFailedNote(std::strerror(error), getLine));
  }
  writeNotesAfterOutput(parsed, options, requestData.DataValue, respData);
  return error == 0 ? 0 : 1;
}

}  // namespace tarnel
