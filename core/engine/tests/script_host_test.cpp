// The script host: includes and where their errors are reported, the texts
// of its failures, and function listings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <map>

#include "core/engine/script_host.h"
#include "tests/support/peers/proto_peers.h"

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Use fills data_, which host_ was built on and reads again at each run, so one test can put
// several sources through the same host. Write and In place the files to include in a folder of
// the test's own, and RunText turns a run into a text that can be compared.
class ScriptHostTest : public ::testing::Test {
 protected:
  // Binary mode keeps the line ends exactly as given. The temporary stream closes at the end of
  // the statement, so the file is complete before the host reads it.
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
  std::string In(const std::string& name) const { return dir_ / name; }
  void Use(const char* language, const std::string& source, const char* function = "Run") {
    data_.put_ScriptLanguage4313(language);
    data_.put_SourceCode4314(source);
    data_.put_MainFunction4315(function);
  }
  // The failure text of a run, or "passes".
  std::string RunText() {
    try {
      host_.Run();
    } catch (const std_error::Error& e) {
      return e.Message();
    }
    return "passes";
  }

  peers_test::TempDir dir_;
  _data::ScriptData data_;
  // Has to stay below data_: members are built in the order they are declared, and the host is
  // built from the data.
  ScriptHost host_{data_};
};

// One row of the error table: files to write, a main source that includes them, and the beginning
// of the error text expected.
struct IncludeCase {
  const char* name;
  const char* language;
  std::map<std::string, std::string> files;
  std::string main;  // "@" stands for the test's folder
  std::string expected;
};

std::string Expand(std::string text, const std::string& dir) {
  // With the folder /tmp/t, "%include:@/L.js%" becomes "%include:/tmp/t/L.js%". Each search starts
  // again at the front of the text, so the folder's own path must hold no "@", or the loop would
  // never end.
  for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir);
  return text;
}

// Each error names the file and the line the user wrote it on, however the
// lines were inlined around it.
TEST_F(ScriptHostTest, ErrorsNameTheFileAndLineTheyCameFrom) {
  const IncludeCase cases[] = {
      {"third line of an included file",
       "JScript",
       {{"L.js", "var a = 1;\nvar b = 2;\nvar c = ;\n"}},
       "%include:@/L.js%\nfunction Run() { return true; }",
       // The column is the stray ";" 's, in the line as the file holds it.
       "File:@/L.js\r\nSource: JScript compilation error line:3 position:9.  Description:SyntaxError"},
      {"its first line, and a quoted name with blanks",
       "JScript",
       {{"L.js", "var c = ;\n"}},
       "// top\n%include: \t\"@/L.js\" %\nfunction Run() { return true; }",
       "File:@/L.js\r\nSource: JScript compilation error line:1 position:9.  Description:SyntaxError"},
      {"main source after an include",
       "JScript",
       {{"L.js", "var a = 1;\nvar b = 2;\nvar c = 3;\n"}},
       "%include:@/L.js%\nfunction Run() {\n  return nosuch;\n}",
       "Source: JScript runtime error line:3 position:1.  Description:ReferenceError"},  // no column known
      {"nested includes and the outer file after them",
       "Lua",
       {{"A.lua", "-- a\n%include:@/B.lua%\nfunction A()\n  return nosuch.x\nend\n"},
        {"B.lua", "function B()\n  error('in B')\nend\n"}},
       "%include:@/A.lua%\nfunction Run()\n  return A()\nend",
       "File:@/A.lua\r\nSource: Lua runtime error line:4 position:1.  Description:attempt to index a nil value"},
      {"the inner file",
       "Lua",
       {{"A.lua", "-- a\n%include:@/B.lua%\nfunction A() return 1 end\n"},
        {"B.lua", "function B()\n  error('in B')\nend\n"}},
       "%include:@/A.lua%\nfunction Run()\n  return B()\nend",
       "File:@/B.lua\r\nSource: Lua runtime error line:2 position:1.  Description:in B"},
      {"the second of two includes of one file",
       "Lua",
       {{"F.lua", "\n\nx = (x or 0) + 1\nif x == 2 then error('second') end\n"}},
       "%include:@/F.lua%\n%include:@/F.lua%\nfunction Run() return x end",
       "File:@/F.lua\r\nSource: Lua runtime error line:4 position:1.  Description:second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, text] : c.files) Write(name, Expand(text, dir_.Path()));
    Use(c.language, Expand(c.main, dir_.Path()));
    // Only the beginning is compared, which leaves the engine's own wording after "SyntaxError" or
    // "ReferenceError" open.
    EXPECT_THAT(RunText(), StartsWith(Expand(c.expected, dir_.Path())));
  }
}

TEST_F(ScriptHostTest, IncludeRecordsAndLineMapping) {
  // The file has no line feed at its end, so the one after the include directive is what ends its
  // last line.
  Write("two.js", "// one\n// two");
  Use("JScript", "// main 0\n%include:" + In("two.js") + "%\n// main 2\n%include:%\n");
  const std::string source = host_.AssembleSource();
  EXPECT_EQ(source, "// main 0\n// one\n// two\n// main 2\n%include:%\n") << "an empty name stays as it stands";
  ASSERT_EQ(host_.Includes().size(), 1u);
  EXPECT_EQ(host_.Includes()[0].firstLine, 2);
  EXPECT_EQ(host_.Includes()[0].endLine, 3);
  EXPECT_EQ(host_.Includes()[0].fileName, In("two.js"));

  struct Mapped {
    int line, outer, inFile;
    std::string file;
  };
  const Mapped expected[] = {
      {0, 0, 0, ""}, {1, 1, 0, In("two.js")}, {2, 1, 1, In("two.js")}, {3, 2, 2, ""}, {4, 3, 3, ""}, {5, 4, 4, ""},
  };
  for (const auto& m : expected) {
    // Start values that no right answer has, so an output the call leaves untouched is noticed.
    int outer = -9, inFile = -9;
    std::string file = "?";
    host_.MapSourceLine(m.line, outer, inFile, file);
    EXPECT_EQ(outer, m.outer) << m.line;
    EXPECT_EQ(inFile, m.inFile) << m.line;
    EXPECT_EQ(file, m.file) << m.line;
  }
}

// A file that includes itself, directly or round a ring, would grow without
// end; so would a source that includes much too much.
TEST_F(ScriptHostTest, IncludeLoopsHugeSourcesAndMissingFilesAreRefused) {
  Write("self.js", "%include:" + In("self.js") + "%");
  Write("a.js", "%include:" + In("b.js") + "%");
  // Another spelling of the same file.
  Write("b.js", "%include:" + dir_.Path() + "/./a.js%");
  Use("JScript", "%include:" + In("self.js") + "%");
  EXPECT_EQ(RunText(), "The file '" + In("self.js") + "' includes itself.");
  Use("JScript", "%include:" + In("a.js") + "%");
  // The ring may be reported under either spelling of a.js, so only the end of the name is
  // checked.
  EXPECT_THAT(RunText(), AllOf(StartsWith("The file '"), HasSubstr("a.js' includes itself.")));

  // Included twice is no loop.
  Write("twice.js", "var x = 1;\n");
  Use("JScript", "%include:" + In("twice.js") + "%%include:" + In("twice.js") + "%function Run() { return x; }");
  EXPECT_EQ(RunText(), "passes");

  // Each copy is a little over an eighth of the limit, so one alone is well within it and nine
  // together exceed it. This shows that the sum is what counts.
  Write("big.js", "//" + std::string(ScriptHost::kMaxSourceSize / 8, 'x') + "\n");
  std::string many;
  for (int i = 0; i < 9; ++i) many += "%include:" + In("big.js") + "%";
  Use("JScript", many);
  EXPECT_THAT(RunText(), StartsWith("The script with its included files is larger than"));

  Use("JScript", "%include:" + In("missing.js") + "%");
  EXPECT_EQ(RunText(), "'" + In("missing.js") + "': The system cannot find the file specified.");
}

// A FIFO (or a device) is no script file: reading one would hold the worker
// until a writer came and went.
TEST_F(ScriptHostTest, AnIncludeThatIsNoRegularFileIsRefusedAtOnce) {
  const std::string fifo = In("pipe.js");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Use("JScript", "%include:" + fifo + "%");
  // Run on a thread of its own, so that a read that blocks can be noticed from here.
  auto run = std::async(std::launch::async, [this] { return RunText(); });
  // A blocked reader has to be let go before run.get() below, which would otherwise wait for it
  // without end. Opening the FIFO for writing and closing it gives the reader its end of file.
  if (run.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the include of a FIFO still waits";
    // Lets the reader go: a writer comes and goes.
    close(open(fifo.c_str(), O_WRONLY));
  }
  EXPECT_EQ(run.get(), "'" + fifo + "': Not a regular file.");
  // This device never blocks but never ends either, so it has to be refused by its kind and not by
  // a time limit.
  Use("JScript", "%include:/dev/zero%");
  EXPECT_EQ(RunText(), "'/dev/zero': Not a regular file.");
}

TEST_F(ScriptHostTest, EngineAndFunctionFailures) {
  Use("VBScript", "Function Run\r\n  Run = true\r\nEnd Function");
  // RunText would keep only the message; the code is wanted here too, so the error is caught
  // directly.
  try {
    host_.Run();
    ADD_FAILURE() << "ran";
  } catch (const std_error::Error& e) {
    EXPECT_STREQ(e.Message(), "The script engine \"VBScript\" is not installed.");
    EXPECT_EQ(e.Code(), 0x800401F3u);
  }
  for (const char* language : {"JScript", "Lua"}) {
    // "x = 1" is valid in both languages, so the missing function is the only thing that can fail.
    Use(language, "x = 1", "Nope");
    EXPECT_EQ(RunText(), "Function 'Nope' was not found") << language;
  }
  // A script that throws a bare value has no line to tell.
  Use("JScript", "function Run() { throw 'bare'; }");
  EXPECT_EQ(RunText(), "Source: JScript runtime error.  Description:bare");
}

TEST_F(ScriptHostTest, EnumFunctionsListsWhatTheSourceDefines) {
  // A new item's script.
  Use(_data::kDefaultScriptLanguage, _data::kDefaultScriptSource);
  std::vector<std::string> names;
  EXPECT_TRUE(host_.EnumFunctions(&names));
  EXPECT_EQ(names, std::vector<std::string>{"Run"});
  EXPECT_EQ(RunText(), "passes");

  Write("lib.lua", "function Helper() end\n");
  // The listing runs the top level: Lua defines a function only when its statement is reached, so
  // Late, after the error, does not appear, while Helper from the included file does. The error
  // itself does not make the call fail. names still holds "Run" from above, so the result also
  // shows that the list is replaced and not added to.
  Use("Lua", "%include:" + In("lib.lua") + "%\nfunction Run() return true end\nerror('top')\nfunction Late() end");
  EXPECT_TRUE(host_.EnumFunctions(&names));
  EXPECT_EQ(names, (std::vector<std::string>{"Helper", "Run"})) << "the top level stops at its error";

  // A source that does not compile makes the call fail. The null list is for callers who only want
  // to know whether it compiles, and gives the same answer.
  Use("JScript", "function Run( {");
  EXPECT_FALSE(host_.EnumFunctions(&names));
  EXPECT_FALSE(host_.EnumFunctions(nullptr));
  Use("JScript", "function Run() {}");
  EXPECT_TRUE(host_.EnumFunctions(nullptr));
}

// The script pages mark a syntax error where the engine saw it, and stop a
// listing whose top level does not end.
TEST_F(ScriptHostTest, AListingTellsTheSyntaxErrorsLineAndStopsOnRequest) {
  for (const char* language : {"JScript", "Lua"}) {
    SCOPED_TRACE(language);
    // The second "=" on the last line is an error in both languages. The error's line counts from
    // 0, so that third line is reported as 2.
    Use(language, "x = 1;\ny = 2;\nz = = 3;\n");
    scripting::ScriptError error;
    EXPECT_FALSE(host_.EnumFunctions(nullptr, &error));
    EXPECT_EQ(2, error.line);
    EXPECT_FALSE(error.description.empty());
  }
  Use("JScript", "while (true) {}\nfunction Run() { return true; }");
  // Declared before the listing's future, whose destructor waits for the thread, so the flag and
  // the names outlive the thread that uses them.
  std::atomic<bool> stop{false};
  host_.SetStopFlag(&stop);
  std::vector<std::string> names;
  // Gives true only when the stop ended the listing by a TerminateEvent; a listing that came to
  // its end by itself gives false and fails the test.
  auto listing = std::async(std::launch::async, [&] {
    try {
      host_.EnumFunctions(&names);
    } catch (const std_error::TerminateEvent&) {
      return true;
    }
    return false;
  });
  // Still running after 50 ms, so the end that follows is the flag's doing.
  EXPECT_EQ(std::future_status::timeout, listing.wait_for(std::chrono::milliseconds(50)));
  // Has to come before get(), which would otherwise wait for a loop that nothing ends.
  stop = true;
  EXPECT_TRUE(listing.get()) << "stopped";
}

}  // namespace
