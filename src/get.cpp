// SPDX-License-Identifier: Apache-2.0
#include "get.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command_environment.h"
#include "cli/command_steps.h"
#include "cli/notes.h"
#include "cli/option_table.h"
#include "cli/options.h"
#include "io/output.h"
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

}  // namespace

int get(const Context& ctx, const std::vector<std::string>& args) {
  const CommandEnvironment env = ReadCommandEnvironment();

  const std::string help = getHelp();
  ParsedOptions parsed;
  int status = 0;
  if (!ParseCommandOptions("get", GetOptionSpecs(), args, help, &parsed, &status)) return status;
  const GetOptions options = ReadGetOptions(parsed);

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

  const std::string& identifier = parsed.remaining[0];
  // A URL given as the identifier is joined into the path, its password with it.
  const std::vector<std::string> hiddenTexts = PasswordTexts(identifier);
  std::string bodyBytes;
  ExchangeFailure failure;  // where the URL does not parse: no request could be created
  std::vector<std::string_view> path{"/api/data"};
  if (options.raw) path.emplace_back("/raw");
  path.emplace_back(identifier);
  std::optional<RequestUrl> url = ServiceUrl(env.base, path);
  const std::string urlShown = url ? url->shown : "";
  if (!url || !RunExchange(ExchangeRequest{"GET", std::move(*url), "", false, 200}, env.network,
                           &bodyBytes, &failure)) {
    const BaseUrlProblems problems = ReportExchangeFailure(ctx, failure, env.base, hiddenTexts);
    // Then the status says nothing about the identifier.
    if (identifier.empty()) {
      WriteNote(EmptyIdentifierNote());
    } else if (problems.apiPath.empty()) {
      std::string note = GetStatusNote(failure.status, identifier);
      // An identifier that changes the path, or a redirect, explains the status otherwise.
      if (note.empty() && IsPlainIdentifier(identifier) && failure.shownUrl == urlShown) {
        note = NotTheServiceNote(failure.status);
      }
      if (!note.empty()) WriteNote(note);
    }
    return 1;
  }
  int error = WriteOut(bodyBytes);
  if (error == 0) error = CloseOut();
  if (error != 0) {
    WriteNote(GetOutputFailedNote(std::strerror(error)));
    return 1;
  }
  return 0;
}

}  // namespace tarnel
