// SPDX-License-Identifier: Apache-2.0
// The exchange (src/net/exchange.h) against a script of hops read from the input
// (exchange_script.h), played by the scripted transport as the HTTP library would hand it over
// (exchange_model.h), and judged by the standard's reading of the same script
// (exchange_oracle.h): a run that succeeds returns exactly the body the script's framing
// carries, decoded as its coding says, and every other run ends in one of the exchange's
// failure lines.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>

#include "cli/command_environment.h"
#include "cli/hints.h"
#include "exchange_model.h"
#include "exchange_oracle.h"
#include "exchange_script.h"
#include "fuzz_support.h"
#include "net/exchange.h"
#include "net/http_status.h"
#include "transport_scripted.h"

namespace {

// Holds for every failed run, whether or not the verdict expected it: the failure names one of
// three steps, a reason, a method and a URL, and the line built from it has no control characters.
void checkFailure(const tarnel::ExchangeFailure& failure, const std::string& base) {
  using tarnel::ExchangeStep;
  fuzz::require(failure.step == ExchangeStep::kSend || failure.step == ExchangeStep::kRead ||
                    failure.step == ExchangeStep::kStatus,
                "a failure of no step of the exchange");
  // A status failure must carry exactly the text StatusText gives for its code; for the other two
  // steps the wording is free, so only an empty reason is a finding.
  if (failure.step == ExchangeStep::kStatus) {
    fuzz::require(failure.reason == tarnel::StatusText(failure.status),
                  "a status failure without its reason phrase");
  } else {
    fuzz::require(!failure.reason.empty(), "a failure without a reason");
  }
  fuzz::require(!failure.method.empty() && !failure.shownUrl.empty(),
                "a failure that names no request");
  const std::string line =
      tarnel::ExchangeFailureLine(failure, tarnel::MakeServiceBase(base, "https://tarnel.example"),
                                  tarnel::FindBaseUrlProblems(base), {});
  fuzz::require(!line.empty(), "an empty failure line");
  for (const char c : line) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there, compare
    // below 0x20 and fail, though bytes from 0x80 up are allowed. A newline (0x0A) is refused too,
    // so the line must come without its terminator.
    fuzz::require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f,
                  "a failure line with a control character");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Script script = fuzz::ReadScript(data, size);
  const fuzz::Verdict verdict = fuzz::Judge(script);
  // Declared here so that it outlives RunExchange. A deque that grows at its end leaves the
  // strings already in it where they are, so references to them stay good.
  std::deque<std::string> storage;
  // The replies must be set before RunExchange, which is played against them.
  tarnel::scripted::Play(fuzz::LibraryReplies(script, &storage));

  const std::string base = script.https ? "https://svc.test" : "http://svc.test";
  const std::optional<tarnel::RequestUrl> url =
      tarnel::ReadRequestUrl(base + (script.post ? "/api/data" : "/api/data/abc"));
  fuzz::require(url.has_value(), "the request URL does not parse");
  const tarnel::ExchangeRequest request{script.post ? "POST" : "GET", *url,
                                        script.post ? R"({"data":"x"})" : "", script.post,
                                        script.post ? 201 : 200};
  std::string body;
  tarnel::ExchangeFailure failure;
  const bool ok = tarnel::RunExchange(request, tarnel::NetworkEnvironment{}, &body, &failure);

  // Called just before a check that is about to fail, so that the script and the verdict reach
  // stderr first. It captures by reference and reads the results as they stand at the call.
  const auto explain = [&] {
    (void)std::fprintf(stderr, "%s\n", fuzz::DescribeScript(script).c_str());
    (void)std::fprintf(stderr, "oracle: %s%s%s; %s\n", verdict.mustFail ? "must fail" : "whole",
                       verdict.mayFail ? " (may fail)" : "", verdict.unclear ? " (unclear)" : "",
                       verdict.why.c_str());
    if (!ok) {
      (void)std::fprintf(stderr, "exchange failed: %s\n", failure.reason.c_str());
    } else {
      (void)std::fprintf(stderr, "exchange took %zu bytes, the oracle %zu\n", body.size(),
                         verdict.body.size());
    }
  };
  if (ok) {
    // An unclear verdict accepts either outcome, so neither the body nor the hops are compared.
    // One that only may fail is still held to both once the run succeeds.
    if (!verdict.unclear) {
      if (verdict.mustFail) explain();
      fuzz::require(!verdict.mustFail, "a reply that is not whole was taken");
      if (body != verdict.body) explain();
      fuzz::require(body == verdict.body, "the body taken is not the one the reply carries");
      // Equal bodies do not prove the same route, so the number of hops is compared as well.
      fuzz::require(tarnel::scripted::SeenHops().size() == verdict.hops,
                    "the hops asked are not the ones the redirects lead to");
    }
  } else {
    checkFailure(failure, base);
    if (!verdict.mustFail && !verdict.mayFail && !verdict.unclear) explain();
    // A refusal is a finding only when none of the three flags allows it.
    fuzz::require(verdict.mustFail || verdict.mayFail || verdict.unclear,
                  "a whole reply was refused");
  }
  return 0;
}
