// SPDX-License-Identifier: Apache-2.0
#include "cli/options.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_table.h"
#include "text/quote.h"

namespace tarnel {

// How a failing comparison shows put's values.
void PrintTo(const PutOptions& p, std::ostream* os) {
  *os << "{v=" << p.verbose << " create=" << p.create << " once=" << p.once << " words=" << p.words
      << " lang=\"" << p.lang << "\" json=" << p.jsonOut << "}";
}
namespace {

using Args = std::vector<std::string>;

// Builds a boolean option whose default is whatever OptionSpec starts with; a test that needs
// another default sets it on the result. The kind decides how the parser reads the option: a bare
// "-name" means true and leaves the next word alone.
OptionSpec boolSpec(std::string_view name) {
  OptionSpec option;
  option.name = name;
  option.kind = OptionKind::Bool;
  return option;
}

// Like boolSpec, but an Int option needs a value, either after "=" or as the next argument, so "-n
// 7" uses up two arguments.
OptionSpec intSpec(std::string_view name) {
  OptionSpec option;
  option.name = name;
  option.kind = OptionKind::Int;
  return option;
}

// A Text option takes its value in the same two ways as an Int one, but with no check on the
// content: an empty value or one that begins with "-" is accepted.
OptionSpec textSpec(std::string_view name) {
  OptionSpec option;
  option.name = name;
  option.kind = OptionKind::Text;
  return option;
}

using PutValues = PutOptions;

PutValues putValues(const ParsedOptions& parsed) { return ReadPutOptions(parsed); }

// Puts each argument in brackets so that empty arguments and blanks stay visible in a failure
// message: {"-once", ""} gives "args: [-once] []".
std::string describe(const Args& args) {
  std::string text = "args:";
  for (const std::string& arg : args) text += " [" + arg + "]";
  return text;
}

// ---------------------------------------------------------------------------------------------
// Successful parses: the stopping rules and the value forms.

struct OkCase {
  // Holds only what follows the command name, so the first element is already read as an option or
  // as data.
  Args args;
  PutValues values;
  // The words left over, in their original order. A "--" that ended the options is not among them.
  Args remaining;
};

// Parses each row with put's specs and checks outcome, error line, values and leftovers together.
// Failures name the row through the trace, since the tables carry no case names.
void expectOk(const std::vector<OkCase>& cases) {
  for (const OkCase& c : cases) {
    SCOPED_TRACE(describe(c.args));
    const ParsedOptions parsed = ParseOptions(PutOptionSpecs(), c.args);
    // Values mean little after a failed parse, so this stops here. ASSERT returns from this helper
    // only: the remaining rows are skipped, but the calling test goes on.
    ASSERT_EQ(parsed.outcome, ParseOutcome::Ok) << parsed.errorLine;
    EXPECT_EQ(parsed.errorLine, "");
    // Compares the whole struct, so a row also fails when an option that was not given has moved
    // away from its default.
    EXPECT_EQ(putValues(parsed), c.values);
    EXPECT_EQ(parsed.remaining, c.remaining);
  }
}

// The values when no option is given. A case table spells them by this name rather than "{}",
// which g++ 12 at -O3 misreads as leaving the text member uninitialized.
PutValues none() { return {}; }

// This and the next three helpers start from the defaults and change one field, so a table row
// names just the difference it expects.
PutValues withV() {
  PutValues p;
  p.verbose = true;
  return p;
}

PutValues withOnce() {
  PutValues p;
  p.once = true;
  return p;
}

PutValues withCreate(int32_t n) {
  PutValues p;
  p.create = n;
  return p;
}

PutValues withLang(const std::string& lang) {
  PutValues p;
  p.lang = lang;
  return p;
}

// Parsing stops at the first argument that is not an option, and everything from there on is
// returned untouched. In {"-once", "hello", "-v"} the first word is consumed, "hello" stops the
// parser, and "-v" is left over as data instead of being applied.
TEST(ParseOptionsStopping, Table) {
  // The option helpers each set one field, so a row that expects two is built up from one of them
  // here.
  PutValues onceWords = withOnce();
  onceWords.words = true;
  expectOk({
      {{}, none(), {}},
      {{"hello"}, none(), {"hello"}},
      {{"hello", "-once"}, none(), {"hello", "-once"}},
      {{"-once", "hello", "-v"}, withOnce(), {"hello", "-v"}},
      {{"--once", "hello"}, withOnce(), {"hello"}},
      {{"-words", "-once", "a", "b"}, onceWords, {"a", "b"}},
      // "--" ends the options and is removed; what follows is data, even "--" again.
      {{"--"}, none(), {}},
      {{"--", "-once"}, none(), {"-once"}},
      {{"-once", "--", "--", "-v"}, withOnce(), {"--", "-v"}},
      // A lone "-" and an empty argument stop the options and are kept.
      {{"-"}, none(), {"-"}},
      {{"-once", "-", "-v"}, withOnce(), {"-", "-v"}},
      {{""}, none(), {""}},
      {{"-once", "", "-v"}, withOnce(), {"", "-v"}},
      // Stops before an argument that would be malformed or undefined as an option.
      {{"x", "---bad", "-nope", "-create=zz"}, none(), {"x", "---bad", "-nope", "-create=zz"}},
      {{"-v", "data with blanks", "-h"}, withV(), {"data with blanks", "-h"}},
      // A word after a bare boolean is not its value.
      {{"-once", "false"}, withOnce(), {"false"}},
      {{"-v", "true", "x"}, withV(), {"true", "x"}},
  });
}

// Booleans accept a value only after "=", while text and integer options may also take the next
// argument, even one that looks like an option: "-lang -json hi" sets the language to "-json" and
// leaves "hi". Only the first "=" separates name from value, so "-lang=a=b=" gives "a=b=".
TEST(ParseOptionsValues, Table) {
  PutValues langJson = withLang("fr");
  langJson.jsonOut = true;
  // Sets all six fields that PrintTo shows, for the row that gives every one of these options in a
  // single call.
  PutValues allSet;
  allSet.verbose = true;
  allSet.create = 16;
  allSet.once = true;
  allSet.words = true;
  allSet.lang = "de";
  allSet.jsonOut = true;
  expectOk({
      // Boolean words after "=".
      {{"-once=1"}, withOnce(), {}},
      {{"-once=t"}, withOnce(), {}},
      {{"-once=T"}, withOnce(), {}},
      {{"-once=true"}, withOnce(), {}},
      {{"-once=TRUE"}, withOnce(), {}},
      {{"-once=True"}, withOnce(), {}},
      {{"-once=0"}, none(), {}},
      {{"-once=f"}, none(), {}},
      {{"-once=F"}, none(), {}},
      {{"-once=false"}, none(), {}},
      {{"-once=FALSE"}, none(), {}},
      {{"-once=False"}, none(), {}},
      {{"--once=false", "hello"}, none(), {"hello"}},
      // Non-boolean: value after "=" or the next argument, whatever it is.
      {{"-lang", "fr", "hi"}, withLang("fr"), {"hi"}},
      {{"-lang=fr", "hi"}, withLang("fr"), {"hi"}},
      {{"--lang=fr"}, withLang("fr"), {}},
      {{"-lang", "-json", "hi"}, withLang("-json"), {"hi"}},
      {{"-lang", "--"}, withLang("--"), {}},
      {{"-lang", ""}, withLang(""), {}},
      {{"-lang", "-"}, withLang("-"), {}},
      {{"-lang="}, withLang(""), {}},
      {{"-lang=a=b="}, withLang("a=b="), {}},
      {{"-lang=="}, withLang("="), {}},
      {{"-lang=fr", "-json"}, langJson, {}},
      {{"-create", "16"}, withCreate(16), {}},
      {{"-create=16"}, withCreate(16), {}},
      {{"-create", "-3", "hello"}, withCreate(-3), {"hello"}},
      // The last value wins.
      {{"-lang", "de", "-lang", "fr"}, withLang("fr"), {}},
      {{"-create=1", "--create", "2"}, withCreate(2), {}},
      {{"-once", "-once=false"}, none(), {}},
      {{"-once=false", "-once"}, withOnce(), {}},
      // Every option of put at once, in another order.
      {{"-json", "--lang=de", "-words", "-create", "16", "-once", "-v", "x"}, allSet, {"x"}},
  });
}

TEST(ParseOptionsValues, DefaultsComeFromTheSpecs) {
  std::vector<OptionSpec> specs = {boolSpec("b"), intSpec("n"), textSpec("t")};
  specs[0].defaultValue.boolValue = true;
  specs[1].defaultValue.intValue = 42;
  specs[2].defaultValue.textValue = "dflt";
  const ParsedOptions untouched = ParseOptions(specs, {"rest"});
  ASSERT_EQ(untouched.outcome, ParseOutcome::Ok);
  ASSERT_EQ(untouched.values.size(), 3U);
  EXPECT_TRUE(untouched.values[0].boolValue);
  EXPECT_EQ(untouched.values[1].intValue, 42);
  EXPECT_EQ(untouched.values[2].textValue, "dflt");
  EXPECT_EQ(untouched.remaining, Args{"rest"});
  for (const std::string_view name : {"b", "n", "t", "undefined"}) {
    EXPECT_FALSE(OptionGiven(specs, untouched, name)) << name;
  }

  // Written with the default's own value, an option is given all the same.
  const ParsedOptions given = ParseOptions(specs, {"-b=false", "-n", "7", "-t=", "-n=42"});
  ASSERT_EQ(given.outcome, ParseOutcome::Ok);
  EXPECT_FALSE(given.values[0].boolValue);
  EXPECT_EQ(given.values[1].intValue, 42);
  EXPECT_EQ(given.values[2].textValue, "");
  EXPECT_TRUE(given.remaining.empty());
  for (const std::string_view name : {"b", "n", "t"}) EXPECT_TRUE(OptionGiven(specs, given, name));
  EXPECT_FALSE(OptionGiven(specs, given, "undefined"));
  const ParsedOptions some = ParseOptions(specs, {"-t", "x", "--", "-b"});
  EXPECT_EQ(std::vector<bool>({OptionGiven(specs, some, "b"), OptionGiven(specs, some, "n"),
                               OptionGiven(specs, some, "t")}),
            std::vector<bool>({false, false, true}));
}

// Checks the same rules against get's specs, where index 0 is the raw option. Adding a spec in
// front of it would shift the positions read here.
TEST(ParseOptionsValues, GetCommand) {
  const ParsedOptions raw = ParseOptions(GetOptionSpecs(), {"-raw", "abc"});
  ASSERT_EQ(raw.outcome, ParseOutcome::Ok);
  EXPECT_TRUE(raw.values.at(0).boolValue);
  EXPECT_EQ(raw.remaining, Args{"abc"});

  // "abc" already ended the options, so "-raw" behind it stays data and the value keeps its false
  // default.
  const ParsedOptions late = ParseOptions(GetOptionSpecs(), {"abc", "-raw"});
  ASSERT_EQ(late.outcome, ParseOutcome::Ok);
  EXPECT_FALSE(late.values.at(0).boolValue);
  EXPECT_EQ(late.remaining, (Args{"abc", "-raw"}));

  // A bare boolean does not look at the next word. The option is true here although "false"
  // follows, and that word is passed on as data.
  const ParsedOptions falseWord = ParseOptions(GetOptionSpecs(), {"-raw", "false"});
  ASSERT_EQ(falseWord.outcome, ParseOutcome::Ok);
  EXPECT_TRUE(falseWord.values.at(0).boolValue);
  EXPECT_EQ(falseWord.remaining, Args{"false"});
}

// ---------------------------------------------------------------------------------------------
// Error lines.

struct ErrorCase {
  Args args;
  // The complete expected message, including its final newline.
  std::string line;
};

// Takes the specs as a parameter so that put and get can share it. It checks outcome and message
// with EXPECT, so one bad row does not hide the others. Leftover words are not compared here;
// ErrorDropsRemaining covers those.
void expectErrors(std::span<const OptionSpec> specs, const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(describe(c.args));
    const ParsedOptions parsed = ParseOptions(specs, c.args);
    EXPECT_EQ(parsed.outcome, ParseOutcome::Error);
    EXPECT_EQ(parsed.errorLine, c.line);
  }
}

TEST(ParseOptionsErrors, PutTable) {
  expectErrors(
      PutOptionSpecs(),
      {
          // Bad syntax: the text after the dashes begins with "-" or "=".
          {{"---x"}, "bad flag syntax: ---x\n"},
          {{"---"}, "bad flag syntax: ---\n"},
          {{"-=x"}, "bad flag syntax: -=x\n"},
          {{"-="}, "bad flag syntax: -=\n"},
          {{"--="}, "bad flag syntax: --=\n"},
          {{"--=once"}, "bad flag syntax: --=once\n"},
          {{"----once=1", "x"}, "bad flag syntax: ----once=1\n"},
          {{"-once", "---x"}, "bad flag syntax: ---x\n"},
          // Undefined options: the bare name, without dashes or value; names are case-sensitive.
          {{"-x", "hello"}, "flag provided but not defined: -x\n"},
          {{"--x"}, "flag provided but not defined: -x\n"},
          {{"-x=1"}, "flag provided but not defined: -x\n"},
          {{"--nope=a=b"}, "flag provided but not defined: -nope\n"},
          {{"-V"}, "flag provided but not defined: -V\n"},
          {{"-Once"}, "flag provided but not defined: -Once\n"},
          {{"-raw"}, "flag provided but not defined: -raw\n"},
          {{"-H"}, "flag provided but not defined: -H\n"},
          {{"-HELP"}, "flag provided but not defined: -HELP\n"},
          {{"-helps"}, "flag provided but not defined: -helps\n"},
          {{"-o=nce"}, "flag provided but not defined: -o\n"},
          {{"-once", "-x", "-h"}, "flag provided but not defined: -x\n"},
          // Arguments from elsewhere, escaped: OSC 52, ESC, U+202E, C1 controls, a stray byte.
          {{"-\x1b]52;c;aGk=\a"}, "flag provided but not defined: -\\x1b]52;c;aGk\n"},
          {{"--=\x1b[2J"}, "bad flag syntax: --=\\x1b[2J\n"},
          // U+202E, written in two pieces, neither of which reverses the text of this file.
          {{std::string("-a\xe2\x80") + "\xae" + "b"},
           "flag provided but not defined: -a\\u202eb\n"},
          {{"---\u009b"}, "bad flag syntax: ---\\u009b\n"},
          {{"-\x9b"}, "flag provided but not defined: -\\x9b\n"},
          {{"-caf\u00e9\"\\"}, "flag provided but not defined: -caf\u00e9\"\\\n"},
          // A non-boolean option last without a value.
          {{"-lang"}, "flag needs an argument: -lang\n"},
          {{"--lang"}, "flag needs an argument: -lang\n"},
          {{"-create"}, "flag needs an argument: -create\n"},
          {{"-once", "--create"}, "flag needs an argument: -create\n"},
          // Integer values.
          {{"-create", "5000000000"},
           "invalid value \"5000000000\" for flag -create: value out of range\n"},
          {{"-create=abc"}, "invalid value \"abc\" for flag -create: parse error\n"},
          {{"-create="}, "invalid value \"\" for flag -create: parse error\n"},
          {{"-create", ""}, "invalid value \"\" for flag -create: parse error\n"},
          {{"--create", "-json"}, "invalid value \"-json\" for flag -create: parse error\n"},
          {{"-create", "1 "}, "invalid value \"1 \" for flag -create: parse error\n"},
          {{"-create", "\t1"}, "invalid value \"\\t1\" for flag -create: parse error\n"},
          {{"-create=\"5\""}, "invalid value \"\\\"5\\\"\" for flag -create: parse error\n"},
          // Boolean values.
          {{"-once=yes"}, "invalid boolean value \"yes\" for -once: parse error\n"},
          {{"-once="}, "invalid boolean value \"\" for -once: parse error\n"},
          {{"--json=tRUE"}, "invalid boolean value \"tRUE\" for -json: parse error\n"},
          {{"-v=2"}, "invalid boolean value \"2\" for -v: parse error\n"},
          {{"-v= true"}, "invalid boolean value \" true\" for -v: parse error\n"},
          {{"-v=on\xff"}, "invalid boolean value \"on\\xff\" for -v: parse error\n"},
          // The first problem ends parsing.
          {{"-create=x", "-once=x"}, "invalid value \"x\" for flag -create: parse error\n"},
          {{"-once=x", "-create=x"}, "invalid boolean value \"x\" for -once: parse error\n"},
      });
}

// Options are looked up in the specs passed in, not in a common list: "-v" and "-create", both
// valid for put, are undefined for get.
TEST(ParseOptionsErrors, GetTable) {
  expectErrors(GetOptionSpecs(),
               {
                   {{"-raw=yes", "x"}, "invalid boolean value \"yes\" for -raw: parse error\n"},
                   {{"-v"}, "flag provided but not defined: -v\n"},
                   {{"-create", "1"}, "flag provided but not defined: -create\n"},
                   {{"--=raw"}, "bad flag syntax: --=raw\n"},
               });
}

// The two words after the failing option are not handed back, so a caller cannot take them for
// data of a successful parse.
TEST(ParseOptionsErrors, ErrorDropsRemaining) {
  const ParsedOptions parsed = ParseOptions(PutOptionSpecs(), {"-x", "a", "b"});
  EXPECT_EQ(parsed.outcome, ParseOutcome::Error);
  EXPECT_TRUE(parsed.remaining.empty());
}

// ---------------------------------------------------------------------------------------------
// Integer forms and the classification of rejected values.

struct IntCase {
  std::string value;
  // Compared only for accepted values; rejected rows carry 0 as a filler.
  int32_t expected;    // used when reason is empty
  std::string reason;  // "", "parse error" or "value out of range"
};

// The rows fix the order of the checks. Digits are read left to right, and going past 4294967295
// is reported at once: "99999999999x" is out of range because it overflows before the "x", while
// "12x99999999999" meets the "x" first and is a parse error. Underscore placement comes next, and
// the signed 32-bit range last. So "4_294_967_295_" still fits while reading and fails on its
// trailing underscore, but "4294967295" passes both earlier checks and is out of range.
TEST(ParseOptionsIntegers, Table) {
  const std::vector<IntCase> cases = {
      // Decimal, with signs and underscores between digits.
      {"0", 0, ""},
      {"7", 7, ""},
      {"+7", 7, ""},
      {"-7", -7, ""},
      {"-0", 0, ""},
      {"1_000", 1000, ""},
      {"1_2_3", 123, ""},
      {"-1_0", -10, ""},
      {"2147483647", 2147483647, ""},
      {"-2147483648", INT32_MIN, ""},
      {"+2147483647", 2147483647, ""},
      // Prefixes in either letter case, underscores after the prefix or a plain leading 0.
      {"0x7fffffff", 2147483647, ""},
      {"0X7FFFFFFF", 2147483647, ""},
      {"-0x80000000", INT32_MIN, ""},
      {"0x1f", 31, ""},
      {"0xAbC", 2748, ""},
      {"0x_1f", 31, ""},
      {"0X_1_F", 31, ""},
      {"0b101", 5, ""},
      {"0B101", 5, ""},
      {"0b_1", 1, ""},
      {"-0b11", -3, ""},
      {"0o17", 15, ""},
      {"0O17", 15, ""},
      {"0o_17", 15, ""},
      {"010", 8, ""},
      {"0_7", 7, ""},
      {"0_1_0", 8, ""},
      {"00", 0, ""},
      {"000017", 15, ""},
      {"-010", -8, ""},
      {"017777777777", 2147483647, ""},
      // Malformed.
      {"", 0, "parse error"},
      {"+", 0, "parse error"},
      {"-", 0, "parse error"},
      {"--1", 0, "parse error"},
      {"+-1", 0, "parse error"},
      {"0x", 0, "parse error"},
      {"0X", 0, "parse error"},
      {"0b", 0, "parse error"},
      {"0o", 0, "parse error"},
      {"-0x", 0, "parse error"},
      {"0xg", 0, "parse error"},
      {"0b2", 0, "parse error"},
      {"0o8", 0, "parse error"},
      {"09", 0, "parse error"},
      {"08", 0, "parse error"},
      {"0_8", 0, "parse error"},
      {"1__0", 0, "parse error"},
      {"_1", 0, "parse error"},
      {"1_", 0, "parse error"},
      {"-_1", 0, "parse error"},
      {"_", 0, "parse error"},
      {"0_", 0, "parse error"},
      {"0x_", 0, "parse error"},
      {"0x1_", 0, "parse error"},
      {"0x__1", 0, "parse error"},
      {"0_x1", 0, "parse error"},
      {"1_x", 0, "parse error"},
      {"12x99999999999", 0, "parse error"},
      {"1.0", 0, "parse error"},
      {"1e3", 0, "parse error"},
      {" 1", 0, "parse error"},
      {"1 ", 0, "parse error"},
      {"1,000", 0, "parse error"},
      {"abc", 0, "parse error"},
      {"0xffffffffg", 0, "parse error"},
      {"4294967295x", 0, "parse error"},
      {"\xd9\xa1", 0, "parse error"},
      // Out of range: too large for 32 bits while reading, or outside the signed range.
      {"2147483648", 0, "value out of range"},
      {"-2147483649", 0, "value out of range"},
      {"+2147483648", 0, "value out of range"},
      {"4294967295", 0, "value out of range"},
      {"-4294967295", 0, "value out of range"},
      {"4294967296", 0, "value out of range"},
      {"5000000000", 0, "value out of range"},
      {"-5000000000", 0, "value out of range"},
      {"0x80000000", 0, "value out of range"},
      {"0xffffffff", 0, "value out of range"},
      {"0x100000000", 0, "value out of range"},
      {"020000000000", 0, "value out of range"},
      {"0b10000000000000000000000000000000", 0, "value out of range"},
      {"99999999999x", 0, "value out of range"},
      {"42949672960x", 0, "value out of range"},
      {"0x1000000000g", 0, "value out of range"},
      {"99999999999999999999999999", 0, "value out of range"},
      {"9_999_999_999", 0, "value out of range"},
      // Past 32 bits while reading wins over the places of the underscores.
      {"99999999999_", 0, "value out of range"},
      {"_99999999999", 0, "value out of range"},
      // A well-formed number with misplaced underscores, within 32 bits but not the signed range.
      {"4_294_967_295_", 0, "parse error"},
  };
  for (const IntCase& c : cases) {
    // Each value is tried as "-create=V" and as "-create V", and both must agree. In the second
    // form "-7" or an empty argument must still be taken as the value rather than as an option or
    // a stop.
    for (const bool withEquals : {true, false}) {
      const Args args =
          withEquals ? Args{"-create=" + c.value, "rest"} : Args{"-create", c.value, "rest"};
      // Records which of the two forms failed, since the value alone would not tell.
      SCOPED_TRACE(describe(args));
      const ParsedOptions parsed = ParseOptions(PutOptionSpecs(), args);
      // An empty reason marks a value that must be accepted.
      if (c.reason.empty()) {
        ASSERT_EQ(parsed.outcome, ParseOutcome::Ok) << parsed.errorLine;
        EXPECT_EQ(ReadPutOptions(parsed).create, c.expected);
        // Exactly one value is consumed in either form, so the word after it must survive.
        EXPECT_EQ(parsed.remaining, Args{"rest"});
      } else {
        EXPECT_EQ(parsed.outcome, ParseOutcome::Error);
        // The expected text is built with QuoteValue, so this checks the reason and the wording
        // around the value, not the quoting itself. PutTable spells out escaped values literally.
        EXPECT_EQ(parsed.errorLine,
                  "invalid value " + QuoteValue(c.value) + " for flag -create: " + c.reason + "\n");
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Help requests.

TEST(ParseOptionsHelp, Spellings) {
  // One or two dashes work for both names, and a value after "=" is ignored, so "-help=false"
  // still asks for help. Valid options may come before the request. Whatever follows is not
  // examined: "-h -x" is help, although "-x" alone would be an error.
  const std::vector<Args> cases = {
      {"-h"},
      {"--h"},
      {"-help"},
      {"--help"},
      {"-h=x"},
      {"--h="},
      {"-help=false"},
      {"--help=a=b"},
      {"-h", "data"},
      {"-once", "-h"},
      {"-lang", "fr", "--help", "-x"},
      {"-h", "-x"},
      {"-help", "-create=zz"},
  };
  for (const Args& args : cases) {
    SCOPED_TRACE(describe(args));
    const ParsedOptions parsed = ParseOptions(PutOptionSpecs(), args);
    // Help is an outcome of its own, with no error line and no leftovers: even in {"-h", "data"}
    // the trailing word is dropped.
    EXPECT_EQ(parsed.outcome, ParseOutcome::Help);
    EXPECT_EQ(parsed.errorLine, "");
    EXPECT_TRUE(parsed.remaining.empty());
  }
}

TEST(ParseOptionsHelp, NotHelp) {
  // Earlier problems win; -h as a value or after the options is no help request.
  EXPECT_EQ(ParseOptions(PutOptionSpecs(), {"-x", "-h"}).outcome, ParseOutcome::Error);
  // After two dashes are taken off, the rest is "-h", which begins with a dash. That is a syntax
  // error before any name is looked up.
  EXPECT_EQ(ParseOptions(PutOptionSpecs(), {"---h"}).errorLine, "bad flag syntax: ---h\n");
  // "-lang" needs a value and takes "-h" as its text, so no help request is left to see.
  EXPECT_EQ(ParseOptions(PutOptionSpecs(), {"-lang", "-h"}).outcome, ParseOutcome::Ok);
  // Here "x" has ended the options, and in the next line "--" does; in both, "-h" is plain data.
  EXPECT_EQ(ParseOptions(PutOptionSpecs(), {"x", "-h"}).outcome, ParseOutcome::Ok);
  EXPECT_EQ(ParseOptions(PutOptionSpecs(), {"--", "-h"}).outcome, ParseOutcome::Ok);
}

// Help is a fallback for names the specs do not define. Once they do, the normal rules for the
// kind apply: "-h" is a bare boolean, and "--help" takes "me" as its text, which leaves "x".
TEST(ParseOptionsHelp, DefinedNamesAreOrdinaryOptions) {
  const std::vector<OptionSpec> specs = {boolSpec("h"), textSpec("help")};
  const ParsedOptions parsed = ParseOptions(specs, {"-h", "--help", "me", "x"});
  ASSERT_EQ(parsed.outcome, ParseOutcome::Ok);
  EXPECT_TRUE(parsed.values.at(0).boolValue);
  EXPECT_EQ(parsed.values.at(1).textValue, "me");
  EXPECT_EQ(parsed.remaining, Args{"x"});
  // As a defined boolean, "-h" has its value checked, whereas the built-in help request ignores
  // what follows "=".
  EXPECT_EQ(ParseOptions(specs, {"-h=maybe"}).errorLine,
            "invalid boolean value \"maybe\" for -h: parse error\n");
}

// ---------------------------------------------------------------------------------------------
// Options written where the parser no longer reads them.

TEST(OptionsAmong, Table) {
  // Flattens each reported option into one string, so that a row can be compared as a plain list.
  struct Case {
    Args words;
    std::vector<std::string> found;  // each option as "word" or "word value"
  };
  // Unlike ParseOptions, the scan goes on past plain words: in the row with "-lang de x -lang=fr
  // -create" it skips "x" and still finds the two options after it. It also reports a non-boolean
  // option at the end that has no value, where the parser would give an error.
  const std::vector<Case> cases = {
      {{"hello"}, {}},
      {{"-once"}, {"-once"}},
      // Every spelling the parser takes, the help request included.
      {{"--once", "-once=true", "--words=0", "-v", "-h", "--help=x", "-help"},
       {"--once", "-once=true", "--words=0", "-v", "-h", "--help=x", "-help"}},
      // A non-boolean option without "=" takes the next word with it.
      {{"-lang", "de", "x", "-lang=fr", "-create"}, {"-lang de", "-lang=fr", "-create"}},
      {{"-lang", "-once"}, {"-lang -once"}},
      // Words the parser would refuse or that name no option of the command are not options.
      {{"-", "", "---once", "-=once", "-nope", "-raw", "once", "-ONCE"}, {}},
      // After "--" everything is data on purpose.
      {{"-once", "--", "-words"}, {"-once"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> found;
    for (const WrittenOption& option : OptionsAmong(PutOptionSpecs(), c.words)) {
      // A value is present only when it was a separate word. With "-lang=fr" it is already part of
      // the word, and a trailing "-create" has none, so both are listed as the word alone.
      found.push_back(option.value ? option.word + " " + *option.value : option.word);
    }
    EXPECT_EQ(found, c.found) << describe(c.words);
  }
  // Only get's own options count. "-once" belongs to put and is passed over, so one entry is
  // expected.
  const std::vector<WrittenOption> get = OptionsAmong(GetOptionSpecs(), Args{"-raw", "-once"});
  ASSERT_EQ(get.size(), 1U);
  EXPECT_EQ(get[0].word, "-raw");
  // A command's own option named h is that option, not a help request.
  const std::vector<OptionSpec> specs = {textSpec("h")};
  // As a text option, "-h" takes "x" along as its value. A help request would have been reported
  // without one.
  const std::vector<WrittenOption> own = OptionsAmong(specs, Args{"-h", "x"});
  ASSERT_EQ(own.size(), 1U);
  EXPECT_EQ(own[0].value, "x");
}

TEST(OptionsAmong, WhatWasMeant) {
  struct Case {
    Args words;
    std::vector<std::string> meant;  // each option's meant word, value and placeholder
  };
  const std::vector<Case> cases = {
      // Taken as they are where the parser takes them.
      {{"-once", "--words=0", "-lang", "de", "-create=0x10", "--create", "5", "-lang="},
       {"-once", "--words=0", "-lang de", "-create=0x10", "--create 5", "-lang="}},
      // A value missing at the end: a placeholder.
      {{"-create"}, {"-create <n>"}},
      {{"--lang"}, {"--lang <language>"}},
      // A value that the parser would refuse: a placeholder, or for a boolean, nothing.
      {{"-create=abc", "--create", "5000000000", "-create", "-once"},
       {"-create <n>", "--create <n>", "-create <n>"}},
      {{"-once=maybe", "--json=", "-words=yes=no"}, {"-once", "--json", "-words"}},
      // Help requests have no place among the options.
      {{"-h", "--help=x", "-v"}, {"", "", "-v"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> meant;
    for (const WrittenOption& option : OptionsAmong(PutOptionSpecs(), c.words)) {
      std::string text = option.meantWord;
      if (option.meantValue) text += " " + *option.meantValue;
      if (!option.placeholder.empty()) text += " " + option.placeholder;
      meant.push_back(text);
    }
    EXPECT_EQ(meant, c.meant) << describe(c.words);
  }
}

TEST(OptionsAmong, DoubleDashIsRecorded) {
  // The "--" is removed from the leftovers, so {"-once", "--", "x"} and {"-once", "x"} both leave
  // just "x". This field is what tells them apart.
  EXPECT_TRUE(ParseOptions(PutOptionSpecs(), {"-once", "--", "x"}).endedByDoubleDash);
  // Here "x" ended the options first, so the later "--" is data and must not set the field.
  EXPECT_FALSE(ParseOptions(PutOptionSpecs(), {"-once", "x", "--"}).endedByDoubleDash);
}

}  // namespace
}  // namespace tarnel
