// SPDX-License-Identifier: Apache-2.0
#include <string>
#include <vector>

#include "command_options.h"
#include "commands.h"
#include "config/logger.h"
#include "config/values.h"
#include "join.h"
#include "net/exchange.h"
#include "options.h"

namespace tarnel {

namespace {

constexpr std::string_view kGetHelp =
    "Get some data from tarnel.\n"
    "Usage:\n"
    "  tarnel get [options] <identifier>\n"
    "\n"
    "Options:\n"
    "  -raw        get the raw data from the backend\n"
    "\n"
    "Example:\n"
    "  $ tarnel get copper-lamp-elk-river\n"
    "  this is my secret text\n";

}  // namespace

int get(const Context& ctx, const std::vector<std::string>& args) {
  const std::string baseUrl = StringValue("TARNEL_HOST");
  std::string getDataUrl = join(baseUrl, "/api/data");

  ParsedOptions parsed;
  int status = 0;
  if (!ParseCommandOptions(GetOptionSpecs(), args, kGetHelp, &parsed, &status)) return status;
  const GetOptions options = ReadGetOptions(parsed);

  if (options.raw) getDataUrl = join(getDataUrl, "/raw");
  if (parsed.remaining.size() != 1) {
    WriteOut(kGetHelp);
    return 1;
  }

  ExchangeRequest request;
  request.method = "GET";
  request.url = join(getDataUrl, parsed.remaining[0]);
  request.expectedStatus = 200;
  request.baseUrl = baseUrl;
  std::string bodyBytes;
  std::string errorLine;
  if (!RunExchange(ctx, request, &bodyBytes, &errorLine)) {
    LogError(ctx, errorLine);
    return 1;
  }
  return WriteOut(bodyBytes) ? 0 : 1;
}

}  // namespace tarnel
