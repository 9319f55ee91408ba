/*
 * Tests CArgParser by registering the parameter sets of a console and a graphical transfer
 * program, then feeding command lines through parse and checking the stored map, value lookups,
 * exceptions and usage text. parseInto is the common path: it registers one program's parameters
 * on a parser, puts a program path in front of the case's elements and calls parse. Every test
 * uses a new parser, so each case starts with empty registration and an empty map. entriesOf
 * flattens the parser's map into a vector of pairs, so one comparison checks keys, values,
 * duplicates and their order. The error cases also check that values stored before the refused
 * element stay in the map.
 */
#include "standard/CArgParser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "standard/CException.h"

namespace qelm {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;
using Args = std::vector<const char*>;

// Copies the pairs in the map's own iteration order, so comparing with an expected vector also
// checks that order and keeps a key that appears twice, as source does in one case below.
Entries entriesOf(const CStringMap& map) { return Entries(map.begin(), map.end()); }

// Quotes each element and separates them with single spaces, so an empty element stays visible in
// a trace: {"a", ""} gives 'a' ''.
std::string joined(const Args& args) {
  std::string text;
  // The test is on text, not on the element, so the first element never gets a leading space, even
  // when it is empty.
  for (const char* arg : args) text += std::string(text.empty() ? "" : " ") + "'" + arg + "'";
  return text;
}

// The console program's parameters, in its order of registration.
void addConsoleParams(CArgParser& p) {
  // In the cases below, server, source and dest fill the first, second and third bare places.
  // Server, timeout and blksize take the following element as their value, and help takes one only
  // if another element follows. Get, put, ascii, binary and basic refuse a value. Only addParam
  // gives a letter, and binary's letter here is i, not b.
  p.addParam("The address:port of the tftp server", "server", 's', 0, 0);
  p.addLongParam("The name of the source file", "source", 0, 1);
  p.addLongParam("The name of the destination file", "dest", 0, 2);
  p.addParam("Perform a download from the server (default)", "get", 'g', 2, -1);
  p.addParam("Perform an upload to the server", "put", 'p', 2, -1);
  p.addParam("Transfer the file in ascii mode", "ascii", 'a', 2, -1);
  p.addParam("Transfer the file in binary mode (default)", "binary", 'i', 2, -1);
  p.addLongParam("The timeout to use during the transfer", "timeout", 0, -1);
  p.addLongParam("The block size to use during the transfer", "blksize", 0, -1);
  p.addLongParam("Use basic (RFC1350) tftp; disregard all tftp extensions", "basic", 2, -1);
  p.addParam("Show help information", "help", 'h', 1, -1);
}

// The graphical program's parameters, in its order of registration.
void addGuiParams(CArgParser& p) {
  // Compared with the console set, s here is silent and server has no letter, timeout gets the
  // letter t, binary's letter is b, and the positional names are src and dst; -i is unknown to
  // this set.
  p.addParam("Enable silent mode", "silent", 's', 2, -1);
  p.addParam("Show this help text", "help", 'h', 1, -1);
  p.addParam("Hide the GUI", "nogui", 'n', 2, -1);
  p.addParam("Get (download) src file", "get", 'g', 2, -1);
  p.addParam("Put (upload) src file", "put", 'p', 2, -1);
  p.addParam("Binary mode transfer", "binary", 'b', 2, -1);
  p.addParam("ASCII mode transfer", "ascii", 'a', 2, -1);
  p.addParam("Timeout for the transfer", "timeout", 't', 0, -1);
  p.addLongParam("Block size for the transfer", "blksize", 0, -1);
  p.addLongParam("Server name or address", "server", 0, 0);
  p.addLongParam("Source file", "src", 0, 1);
  p.addLongParam("Dest file", "dst", 0, 2);
}

enum class Program { kConsole, kGui };

struct Parsed {
  Program program;
  Args args;  // without the program path
};

// Registers first and parses second, since parse can only recognise what is already registered. An
// exception from parse passes through to the caller, with the values stored so far left in the
// parser.
void parseInto(CArgParser& parser, const Parsed& input) {
  if (input.program == Program::kConsole) {
    addConsoleParams(parser);
  } else {
    addGuiParams(parser);
  }
  // The path sits in argv[0]; no case expects it among the stored values, so parse starts at the
  // element after it.
  Args argv{"/usr/bin/prog"};
  argv.insert(argv.end(), input.args.begin(), input.args.end());
  parser.parse(static_cast<int>(argv.size()), argv.data());
}

TEST(CArgParser, StoresValuesOfBothProgramsCommandLines) {
  struct Case {
    const char* name;
    Parsed input;
    Entries expected;  // in map order: keys ignoring case, then order of insertion
  };
  const Program con = Program::kConsole;
  const Program gui = Program::kGui;
  // A later named value replaces an earlier one in a single entry, while a bare element that lands
  // on a place already named adds a second entry. A parameter that takes a value takes the next
  // element even when it starts with dashes (--help --get). Elements such as -, ./-x, a=b and the
  // empty string count as bare and fill places.
  const Case cases[] = {
      {"nothing", {con, {}}, {}},
      {"bare elements fill positions", {con, {"host", "file.bin"}},
       {{"server", "host"}, {"source", "file.bin"}}},
      {"named positional advances the counter",
       {con, {"--get", "--server=myhost", "serverfile.bin"}},
       {{"get", ""}, {"server", "myhost"}, {"source", "serverfile.bin"}}},
      {"named positional twice, then the next position", {con, {"--source", "a", "b", "c"}},
       {{"dest", "c"}, {"source", "a"}, {"source", "b"}}},
      {"letter", {con, {"-s", "host"}}, {{"server", "host"}}},
      {"long name", {con, {"--server", "host"}}, {{"server", "host"}}},
      {"binary's letter is i", {con, {"-i", "-a"}}, {{"ascii", ""}, {"binary", ""}}},
      {"name=value replaces", {con, {"--timeout=5", "--timeout=6"}}, {{"timeout", "6"}}},
      {"separate values replace too", {con, {"--timeout", "5", "--timeout", "6"}},
       {{"timeout", "6"}}},
      {"both forms replace", {con, {"--timeout", "5", "--timeout", "6", "--timeout=7"}},
       {{"timeout", "7"}}},
      {"empty value after =", {con, {"--timeout="}}, {{"timeout", ""}}},
      {"a lone dash fills positions", {con, {"-", "-"}}, {{"server", "-"}, {"source", "-"}}},
      {"a value beginning with a dash after =", {con, {"h", "--source=-x", "--dest=--y"}},
       {{"dest", "--y"}, {"server", "h"}, {"source", "-x"}}},
      {"a dashed name behind a folder", {con, {"h", "./-x"}},
       {{"server", "h"}, {"source", "./-x"}}},
      {"empty element is bare", {con, {""}}, {{"server", ""}}},
      {"a value may begin with a dash", {con, {"--help", "--get"}}, {{"help", "--get"}}},
      {"optional value at the end", {con, {"--help"}}, {{"help", ""}}},
      {"bare element with =", {con, {"a=b"}}, {{"server", "a=b"}}},
      {"bare element with = and a dash", {con, {"a=-b"}}, {{"server", "a=-b"}}},
      {"example 2 of the usage text",
       {con, {"--put", "--basic", "--server=myhost", "--source=myfile.bin",
              "--dest=serverfile.bin"}},
       {{"basic", ""}, {"dest", "serverfile.bin"}, {"put", ""}, {"server", "myhost"},
        {"source", "myfile.bin"}}},
      {"upload with a path", {con, {"--put", "myhost", "dir/a.bin"}},
       {{"put", ""}, {"server", "myhost"}, {"source", "dir/a.bin"}}},
      {"block size and time-out", {con, {"--blksize", "1024", "--timeout=2", "h", "f"}},
       {{"blksize", "1024"}, {"server", "h"}, {"source", "f"}, {"timeout", "2"}}},
      {"gui: -s is silent", {gui, {"-s", "host"}}, {{"server", "host"}, {"silent", ""}}},
      {"gui: letter with =", {gui, {"-t=5"}}, {{"timeout", "5"}}},
      {"gui: letter with value", {gui, {"-t", "5", "-b"}}, {{"binary", ""}, {"timeout", "5"}}},
      {"gui: three positions", {gui, {"--nogui", "srv", "a", "b"}},
       {{"dst", "b"}, {"nogui", ""}, {"server", "srv"}, {"src", "a"}}},
      {"gui: all four switches", {gui, {"-g", "-p", "-a", "-b"}},
       {{"ascii", ""}, {"binary", ""}, {"get", ""}, {"put", ""}}},
      {"gui: help with a value", {gui, {"-h", "x"}}, {{"help", "x"}}},
  };
  // A new parser per case keeps registrations and values from leaking between cases; SCOPED_TRACE
  // names the failing case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CArgParser parser;
    parseInto(parser, c.input);
    EXPECT_EQ(entriesOf(parser), c.expected);
  }
}

// Of the values given by name for one parameter, in whichever forms, the last counts; a value
// given by name answers before a bare one that fills the same place, wherever either stands.
TEST(CArgParser, RepeatedValuesResolveToTheLastGivenByName) {
  struct Case {
    Parsed input;
    const char* key;
    const char* value;  // what `value` of key answers
  };
  const Program con = Program::kConsole;
  const Program gui = Program::kGui;
  // Worked case: in h text.txt t8.txt --dest=t9.txt, t8.txt fills dest as the third bare element
  // and the later --dest=t9.txt wins. In --dest=t9.txt h text.txt, value("dest") still answers
  // t9.txt although bare elements follow.
  const Case cases[] = {
      {{con, {"--blksize", "100", "--blksize", "200"}}, "blksize", "200"},
      {{con, {"--blksize=100", "--blksize=200"}}, "blksize", "200"},
      {{con, {"--blksize=100", "--blksize", "200"}}, "blksize", "200"},
      {{con, {"--blksize", "100", "--blksize=200"}}, "blksize", "200"},
      {{con, {"--blksize=100", "--blksize", "200", "--blksize=300", "--blksize", "400"}},
       "blksize", "400"},
      {{gui, {"-t", "5", "--timeout", "6"}}, "timeout", "6"},
      {{gui, {"--timeout=5", "-t", "6"}}, "timeout", "6"},
      {{gui, {"-t=5", "-t", "6"}}, "timeout", "6"},
      {{con, {"-s", "a", "--server", "b", "f"}}, "server", "b"},
      // Named after bare, in both forms.
      {{con, {"h", "text.txt", "t8.txt", "--dest=t9.txt"}}, "dest", "t9.txt"},
      {{con, {"h", "text.txt", "t8.txt", "--dest", "t9.txt"}}, "dest", "t9.txt"},
      {{con, {"b", "--server", "a", "f"}}, "server", "a"},
      {{gui, {"h", "text.txt", "g4.bin", "--dst=g5.bin"}}, "dst", "g5.bin"},
      // Named before bare: the named one moved the bare ones on to its place.
      {{con, {"--dest=t9.txt", "h", "text.txt"}}, "dest", "t9.txt"},
      {{con, {"--dest", "t9.txt", "h", "text.txt"}}, "dest", "t9.txt"},
      {{con, {"--dest=out", "h", "a=b.txt"}}, "dest", "out"},
      {{con, {"--source", "a", "b"}}, "source", "a"},
      // Then named again.
      {{con, {"--dest=t9.txt", "h", "text.txt", "--dest", "tA.txt"}}, "dest", "tA.txt"},
  };
  for (const Case& c : cases) {
    // The trace shows the elements themselves, since these cases carry no name.
    SCOPED_TRACE(joined(c.input.args));
    CArgParser parser;
    parseInto(parser, c.input);
    EXPECT_EQ(parser.value(c.key), c.value);
  }
}

// Keys are looked up ignoring case, unlike parameter names on the command line, which must match
// exactly (see the refused --SERVER case).
TEST(CArgParser, LooksUpValuesIgnoringCase) {
  CArgParser parser;
  parseInto(parser, {Program::kConsole, {"--server=x", "--timeout", "5"}});
  EXPECT_EQ(parser.value("SERVER"), "x");
  EXPECT_EQ(parser.value("Timeout"), "5");
  EXPECT_EQ(parser.getLong("TIMEOUT", 3), 5);
  // blksize was not given, so the default 512 comes back.
  EXPECT_EQ(parser.getLong("blksize", 512), 512);
  EXPECT_FALSE(parser.contains("get"));

  CArgParser gui;
  parseInto(gui, {Program::kGui, {"--ascii"}});
  // setBool stores the key in the case given, with the text true; in map order ascii still sorts
  // before GET because case is ignored.
  gui.setBool("GET", true);
  EXPECT_EQ(entriesOf(gui), (Entries{{"ascii", ""}, {"GET", "true"}}));
  EXPECT_TRUE(gui.getBoolDefault("get", false));

  CArgParser none;
  parseInto(none, {Program::kGui, {}});
  EXPECT_EQ(none.size(), 0u);
  // parse with a count of zero and no argv is expected to store nothing and not throw.
  none.parse(0, nullptr);
  EXPECT_EQ(none.size(), 0u);
}

TEST(CArgParser, RefusesBadCommandLinesKeepingEarlierValues) {
  struct Case {
    const char* name;
    Parsed input;
    const char* reason;
    Entries kept;
  };
  const Program con = Program::kConsole;
  const Program gui = Program::kGui;
  // Parsing stops at the first refused element, so later elements are never stored (--bogus h f
  // keeps nothing). The name in the reason is the part before any =, as -st=5 and -=x show.
  // Letters run together are refused whole rather than split.
  const Case cases[] = {
      {"value missing at the end", {con, {"h", "--timeout"}},
       "Missing argument for parameter '--timeout'.", {{"server", "h"}}},
      {"gui: letter missing its value", {gui, {"-t"}}, "Missing argument for parameter '-t'.",
       {}},
      {"switch with a value", {con, {"--get=1"}}, "Parameter '--get' does not accept arguments.",
       {}},
      {"switch with an empty value", {con, {"--basic="}},
       "Parameter '--basic' does not accept arguments.", {}},
      {"switch letter with a value", {gui, {"-s=1"}}, "Parameter '-s' does not accept arguments.",
       {}},
      {"fourth bare element", {con, {"h", "s", "d", "extra"}}, "Unrecognized parameter 'extra'.",
       {{"dest", "d"}, {"server", "h"}, {"source", "s"}}},
      // An element that begins with a dash and names nothing fills no position, even when one
      // is free.
      {"unknown name before the positions", {con, {"--bogus", "h", "f"}},
       "Unrecognized parameter '--bogus'.", {}},
      {"unknown name between the positions", {con, {"h", "--verbose", "f"}},
       "Unrecognized parameter '--verbose'.", {{"server", "h"}}},
      {"unknown name after the positions", {con, {"h", "f", "--force"}},
       "Unrecognized parameter '--force'.", {{"server", "h"}, {"source", "f"}}},
      {"unknown letter as the first element", {con, {"-z"}}, "Unrecognized parameter '-z'.", {}},
      // One dash takes one letter: letters run together, or a value glued to its letter, name
      // nothing (the first letter alone would be taken and the rest dropped).
      {"ascii and put run together", {con, {"-ap", "h", "small.bin"}},
       "Unrecognized parameter '-ap'.", {}},
      {"put and ascii run together", {con, {"-pa", "h", "small.bin"}},
       "Unrecognized parameter '-pa'.", {}},
      {"a letter and a name", {con, {"-sx", "host"}}, "Unrecognized parameter '-sx'.", {}},
      {"letters between the positions", {con, {"h", "-ai", "f"}}, "Unrecognized parameter '-ai'.",
       {{"server", "h"}}},
      {"gui: letters run together", {gui, {"-ap", "h", "f"}}, "Unrecognized parameter '-ap'.", {}},
      {"gui: a switch and digits", {gui, {"-b1000", "h", "f"}},
       "Unrecognized parameter '-b1000'.", {}},
      {"gui: a value glued to its letter", {gui, {"-t5"}}, "Unrecognized parameter '-t5'.", {}},
      {"gui: two letters before =", {gui, {"-st=5"}}, "Unrecognized parameter '-st'.", {}},
      {"gui: unknown letter between the positions", {gui, {"h", "-v", "s"}},
       "Unrecognized parameter '-v'.", {{"server", "h"}}},
      {"gui: the other program's letter", {gui, {"-i", "h"}}, "Unrecognized parameter '-i'.", {}},
      {"unknown name=value with a free position", {con, {"h", "--verbose=1"}},
       "Unrecognized parameter '--verbose'.", {{"server", "h"}}},
      {"names match case-sensitively", {con, {"--SERVER=x"}},
       "Unrecognized parameter '--SERVER'.", {}},
      {"two dashes alone", {con, {"h", "--"}}, "Unrecognized parameter '--'.", {{"server", "h"}}},
      {"a dash before =", {con, {"-=x"}}, "Unrecognized parameter '-'.", {}},
      {"unknown letter after the positions", {gui, {"h", "s", "d", "-z"}},
       "Unrecognized parameter '-z'.", {{"dst", "d"}, {"server", "h"}, {"src", "s"}}},
      {"unknown name=value after the positions", {con, {"h", "s", "d", "--nosuch=1"}},
       "Unrecognized parameter '--nosuch'.", {{"dest", "d"}, {"server", "h"}, {"source", "s"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CArgParser parser;
    // ADD_FAILURE rather than FAIL, because FAIL would return from the whole test and skip the
    // remaining cases and the kept check.
    try {
      parseInto(parser, c.input);
      ADD_FAILURE() << "parsed";
    } catch (const CException& e) {
      // Every refusal has the same message with the specific reason in parentheses, and the
      // exception points at the parser that threw it.
      EXPECT_EQ(e.report(), std::string("Error parsing command line arguments. (") + c.reason + ")");
      EXPECT_EQ(e.function(), "CArgParser::parse");
      EXPECT_EQ(e.module(), "standard");
      EXPECT_EQ(e.origin(), "qelm::CArgParser*");
      EXPECT_EQ(e.file(), "class_a/standard/CArgParser");
      EXPECT_EQ(e.object(), &parser);
      EXPECT_EQ(e.errorCode(), 0);
      EXPECT_EQ(e.severity(), CException::severityError);
    }
    // Runs whether or not parse threw, so it also checks what a wrongly accepted line stored.
    EXPECT_EQ(entriesOf(parser), c.kept);
  }
}

TEST(CArgParser, RegistrationRules) {
  CArgParser parser;
  parser.addParam("first", "name", 'x', 0, -1);
  // A second registration of an existing name does not throw and leaves the first in place, as the
  // checks on kept show; position 3 is therefore not taken either.
  parser.addParam("second", "name", 'y', 1, 3);
  // A shared letter is accepted: usage shows it on both lines, and a lookup by -x returns the
  // parameter first in name order.
  parser.addParam("shares x", "alpha", 'x', 2, -1);
  try {
    // A switch cannot also fill a position, so this throws and registers nothing.
    parser.addLongParam("positional switch", "flag", 2, 0);
    ADD_FAILURE() << "registered";
  } catch (const CException& e) {
    EXPECT_EQ(e.report(),
              "Cannot register parameter 'flag'. (Parameter has contradictory properties.)");
    EXPECT_EQ(e.function(), "CArgParser::addParam");
    EXPECT_EQ(e.object(), &parser);
  }
  EXPECT_EQ(parser.findNamedParam("--flag"), nullptr);
  const CArgParser::CParam* kept = parser.findNamedParam("--name");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->description(), "first");
  EXPECT_EQ(kept->letter(), 'x');
  EXPECT_EQ(parser.findPositionalParam(3), nullptr);
  // findNamedParam takes the text as written on the command line: -- plus a name, or - plus one
  // letter, both matched case-sensitively. Anything else, bare names included, finds nothing.
  ASSERT_NE(parser.findNamedParam("-x"), nullptr);
  EXPECT_EQ(parser.findNamedParam("-x")->name(), "alpha") << "first in name order";
  EXPECT_EQ(parser.findNamedParam("-X"), nullptr);
  EXPECT_EQ(parser.findNamedParam("--NAME"), nullptr);
  EXPECT_EQ(parser.findNamedParam("-"), nullptr);
  EXPECT_EQ(parser.findNamedParam("--"), nullptr);
  EXPECT_EQ(parser.findNamedParam("name"), nullptr);
  EXPECT_EQ(parser.findNamedParam("- "), nullptr) << "a space is no letter";
  EXPECT_EQ(parser.usage(),
            "--alpha, -x         shares x                                          \n"
            "--name, -x          first                                             \n");
}

TEST(CArgParser, UsageOfTheConsoleProgram) {
  CArgParser parser;
  addConsoleParams(parser);
  // Lines come in name order. Each line is the names padded to 20 characters, then the description
  // padded to 50, then a newline, so a line is 71 characters. The basic description is longer than
  // 50 and is neither cut nor padded.
  EXPECT_EQ(parser.usage(),
            "--ascii, -a         Transfer the file in ascii mode                   \n"
            "--basic             Use basic (RFC1350) tftp; disregard all tftp extensions\n"
            "--binary, -i        Transfer the file in binary mode (default)        \n"
            "--blksize           The block size to use during the transfer         \n"
            "--dest              The name of the destination file                  \n"
            "--get, -g           Perform a download from the server (default)      \n"
            "--help, -h          Show help information                             \n"
            "--put, -p           Perform an upload to the server                   \n"
            "--server, -s        The address:port of the tftp server               \n"
            "--source            The name of the source file                       \n"
            "--timeout           The timeout to use during the transfer            \n");
}

TEST(CArgParser, UsageColumnWidths) {
  CArgParser gui;
  addGuiParams(gui);
  const std::string usage = gui.usage();
  EXPECT_NE(usage.find("--timeout, -t" + std::string(7, ' ') + "Timeout for the transfer" +
                       std::string(26, ' ') + "\n"),
            std::string::npos);
  // Among the gui names, --src directly follows --silent in sorted order, so its line starts 71
  // characters later, one full line on.
  EXPECT_EQ(usage.find("--src"), usage.find("--silent") + 71) << "src follows silent";
  EXPECT_EQ(usage.substr(usage.find("--src"), 71),
            "--src" + std::string(15, ' ') + "Source file" + std::string(39, ' ') + "\n");

  EXPECT_EQ(CArgParser().usage(), "");
  CArgParser wide;
  // The 22 characters of --a-name-of-twenty-one overflow the 20-character name column without
  // being cut, and the empty description still pads to 50.
  wide.addLongParam("", "a-name-of-twenty-one", 0, -1);
  EXPECT_EQ(wide.usage(), "--a-name-of-twenty-one" + std::string(50, ' ') + "\n");
}

}  // namespace
}  // namespace qelm
