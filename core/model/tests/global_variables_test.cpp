// Global variables: substitution, the variables file both ways, the walk,
// loading from the options, threads.
#include "core/model/global_variables.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "core/model/configurator.h"
#include "system/last_error.h"
#include "system/system_error.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a folder of its own, so files cannot leak from one test to another, and the test
// of saving can count what is left in it.
class GlobalVariablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array and not a literal, because mkdtemp puts the real name in place of the X's.
    char dir[] = "/tmp/variablestest.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps "\r\n" and "\n" exactly as given. The stream is a temporary, so the file is
  // closed and complete before the path is returned.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
  CGlobalVariableArray vars;
};

TEST_F(GlobalVariablesTest, SubstitutionResolvesReferencesInPasses) {
  vars.SetValue("A", "x%B%y");
  vars.SetValue("B", "1");
  EXPECT_EQ(vars.ProcessNamedItems("%A%"), "x1y");
  // References that stand side by side are both replaced. An unknown name and a single percent
  // sign stay in the text as they are.
  EXPECT_EQ(vars.ProcessNamedItems("[%B%%B%] %a% %C% 100%"), "[11] %a% %C% 100%");  // names are case-sensitive
  vars.RemoveAll();
  vars.SetValue("A", "%A%");
  EXPECT_EQ(vars.ProcessNamedItems("%A%"), "%A%");  // refers to itself: left after five passes

  // Each pass resolves one level of a chain that runs against the map's
  // order; five passes resolve five levels.
  vars.RemoveAll();
  vars.SetValue("A", "end");
  vars.SetValue("B", "%A%");
  vars.SetValue("C", "%B%");
  vars.SetValue("D", "%C%");
  vars.SetValue("E", "%D%");
  // Within a pass names go in map order, so by the time %E% yields %D%, the turn of D has passed.
  // The text runs %D%, %C%, %B%, %A%, end: one step for each pass.
  EXPECT_EQ(vars.ProcessNamedItems("%E%"), "end");
  vars.SetValue("F", "%E%");
  // One level more than the passes can resolve: the fifth pass leaves %A%, and the unfinished
  // reference stays in the result without an error.
  EXPECT_EQ(vars.ProcessNamedItems("%F%"), "%A%");

  // "%%" is a percent sign, never a variable without a name.
  vars.SetValue("", "oops");
  EXPECT_EQ(vars.ProcessNamedItems("50%% done"), "50%% done");
  // An inserted value is not searched again in the same replacement.
  vars.RemoveAll();
  vars.SetValue("P", "%P%%P%");
  // Each pass doubles the references: 1, 2, 4, 8, 16, 32 after five passes, with three characters
  // each, so 96. Searching the inserted text again within a pass would never end.
  EXPECT_EQ(vars.ProcessNamedItems("%P%").size(), 3u * 32);
  CGlobalVariableArray none;
  EXPECT_EQ(none.ProcessNamedItems("%X%"), "%X%");
}

TEST_F(GlobalVariablesTest, ExpansionStopsAtItsSizeLimit) {
  std::string many;
  for (int i = 0; i < 2000; ++i) many += "%A%";
  // The value is 6,000 characters long and holds 2,000 references to itself. One pass gives those
  // 6,000 characters; a second without a limit would give 12 million. The result must be longer
  // than the value, so the limit may not simply stop after the first pass.
  vars.SetValue("A", many);
  const std::string result = vars.ProcessNamedItems("%A%");
  EXPECT_LE(result.size(), 2 * CGlobalVariableArray::kMaxExpandedSize);
  EXPECT_GT(result.size(), many.size());
}

// A value that names itself with text after its last reference: every pass
// left an unexpanded tail behind the limit, and the passes added up.
TEST_F(GlobalVariablesTest, ExpansionOverSeveralPassesStaysWithinTheLimit) {
  const std::string value = "x%A%%A%%A%y%A%%A%%A%%z%A%%A%A%";
  vars.SetValue("A", value);
  EXPECT_LE(vars.ProcessNamedItems("A=" + value).size(), CGlobalVariableArray::kMaxExpandedSize);
  // A text longer than the limit grows no more; shorter values still go in.
  vars.RemoveAll();
  vars.SetValue("B", "b");
  vars.SetValue("C", "ccccc");
  const std::string big(CGlobalVariableArray::kMaxExpandedSize, '.');
  const std::string result = vars.ProcessNamedItems(big + "%B%%C%");
  EXPECT_EQ(result.compare(0, big.size(), big), 0);
  // The text is over the limit from the start. "b" is shorter than "%B%" and goes in; "ccccc" is
  // longer than "%C%", so that reference stays.
  EXPECT_EQ(result.substr(big.size()), "b%C%");
}

TEST_F(GlobalVariablesTest, LoadReadsLfAndCrLfFiles) {
  // Load merges into what is there: Kept survives because the file does not name it, while Twice
  // is overwritten, and its last line in the file wins.
  vars.SetValue("Kept", "old");
  vars.SetValue("Twice", "old");
  const std::string path = Write("vars.txt",
                                 "  Host  =  db.example  \r\n"
                                 "\r\n"
                                 "=no name\r\n"
                                 "Flag\r\n"
                                 "Twice = first\n"
                                 "Twice = second\n"
                                 "Multi = one\\r\\ntwo\\nthree\n"
                                 "Eq = a=b\n"
                                 "Unc = \\\\server\\share\\new\n"
                                 "Last = no line end");
  vars.Load(path.c_str());
  EXPECT_EQ(vars.GetFileName(), path);
  std::string value;
  EXPECT_TRUE(vars.Lookup("Host", value));
  EXPECT_EQ(value, "db.example");
  EXPECT_TRUE(vars.Lookup("Flag", value));
  EXPECT_EQ(value, "");
  EXPECT_TRUE(vars.Lookup("Twice", value));
  EXPECT_EQ(value, "second");
  EXPECT_TRUE(vars.Lookup("Multi", value));
  EXPECT_EQ(value, "one\r\ntwo\nthree");
  EXPECT_TRUE(vars.Lookup("Eq", value));
  EXPECT_EQ(value, "a=b");
  // Plain backslashes of old files read as they stand; "\n" was always a line break.
  EXPECT_TRUE(vars.Lookup("Unc", value));
  // The backslash and n in "\new" turn into a line break, so the value ends in a break followed by
  // "ew". The other backslashes stay.
  EXPECT_EQ(value, "\\\\server\\share\new");
  EXPECT_TRUE(vars.Lookup("Last", value));
  EXPECT_EQ(value, "no line end");
  EXPECT_TRUE(vars.Lookup("Kept", value));
  // Seven names from the file plus Kept. The blank line and the line without a name add nothing,
  // and Twice counts once.
  EXPECT_EQ(vars.GetCount(), 8u);
  EXPECT_FALSE(vars.Lookup("", value));
  EXPECT_FALSE(vars.Lookup("host", value));
}

// Backslashes are doubled only where reading would otherwise take them for an escape, that is, in
// front of an n, an r or a line break. So "C:\new\dir" is written as "C:\\new\dir", while the
// share path and the backslash at the end stay as they are. Names sort by character code, which
// puts "b" after the capitals.
TEST_F(GlobalVariablesTest, SaveWritesSortedLinesThatReadBack) {
  vars.SetValue("b", "two\nlines");
  vars.SetValue("A", "C:\\new\\dir");  // a literal backslash-n
  vars.SetValue("Unc", "\\\\srv\\share");
  vars.SetValue("Tail", "ends with \\");
  vars.SetValue("Mixed", "\\\r\n\\\\n");
  vars.SetValue("", "dropped");
  const std::string path = dir_ + "/out.txt";
  vars.Save(path.c_str());
  EXPECT_EQ(Read(path),
            "A = C:\\\\new\\dir\n"
            "Mixed = \\\\\\r\\n\\\\\\\\n\n"
            "Tail = ends with \\\n"
            "Unc = \\\\srv\\share\n"
            "b = two\\nlines\n");
  CGlobalVariableArray back;
  back.Load(path.c_str());
  auto all = vars.GetAll();
  // The empty name sorts first, so the first entry is the one Save left out.
  all.erase(all.begin());  // the nameless one
  EXPECT_EQ(back.GetAll(), all);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // no temporary left
}

TEST_F(GlobalVariablesTest, EscapesRoundTrip) {
  // The pairs that matter are a real line break and a backslash followed by n: the first is
  // written as "\n", the second as "\\n". If both gave the same line, reading could not tell them
  // apart.
  const char* values[] = {"", "plain", "\\", "\\\\", "\\n", "\\\\n", "\\r\\n", "\n", "\\\n", "a\\\\\\nb", "\r", "x\\"};
  for (const char* value : values) {
    const std::string line = CGlobalVariableArray::EscapeValue(value);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << value;
    EXPECT_EQ(CGlobalVariableArray::UnescapeValue(line), value) << line;
  }
}

TEST_F(GlobalVariablesTest, SaveWithoutPathWritesTheLoadedFile) {
  const std::string path = Write("loaded.txt", "X = 1\n");
  vars.Load(path.c_str());
  vars.SetValue("Y", "2");
  vars.Save(nullptr);
  EXPECT_EQ(Read(path), "X = 1\nY = 2\n");
  // Clear forgets the file name along with the variables, so a later Save without a path has no
  // target and must throw.
  vars.Clear();
  EXPECT_EQ(vars.GetFileName(), "");
  EXPECT_EQ(vars.GetCount(), 0u);
  try {
    vars.Save(nullptr);
    ADD_FAILURE() << "saved without a file name";
  } catch (const bastrel::SystemError& e) {
    EXPECT_EQ(e.Code(), static_cast<uint32_t>(bastrel::ERR_INVALID_PARAMETER));
  }
}

TEST_F(GlobalVariablesTest, FileErrorsReachTheCaller) {
  vars.SetValue("Kept", "1");
  const std::string missing = dir_ + "/missing.txt";
  try {
    vars.Load(missing.c_str());
    ADD_FAILURE() << "loaded a missing file";
  } catch (const bastrel::SystemError& e) {
    EXPECT_EQ(e.Code(), static_cast<uint32_t>(bastrel::ERR_FILE_NOT_FOUND));
  }
  // A failed load changes nothing: the old variables stay, and the missing file does not become
  // the target of a later Save without a path.
  EXPECT_EQ(vars.GetCount(), 1u);
  EXPECT_EQ(vars.GetFileName(), "");
  // A save error names the file, as a load error does.
  const std::string noFolder = dir_ + "/none/out.txt";
  try {
    vars.Save(noFolder.c_str());
    ADD_FAILURE() << "saved into a missing folder";
  } catch (const bastrel::SystemError& e) {
    EXPECT_NE(std::string(e.Message()).find("\"" + noFolder + "\""), std::string::npos) << e.Message();
  }
}

TEST_F(GlobalVariablesTest, WalkGoesInNameOrderAndSurvivesChanges) {
  vars.SetValue("c", "3");
  vars.SetValue("a", "1");
  vars.SetValue("b", "2");
  std::string names, name, value;
  // The position turns false at the end. "b" is removed right after "a" was returned, when it
  // would have been next, so the position must cope with its entry being gone and go on to "c".
  for (auto position = vars.GetStartPosition(); position;) {
    vars.GetNextAssoc(position, name, value);
    names += name + value;
    if (name == "a") vars.RemoveKey("b");  // removed ahead of the walk
  }
  EXPECT_EQ(names, "a1c3");
  EXPECT_FALSE(vars.RemoveKey("b"));
  vars["d"] = "4";
  EXPECT_EQ(vars["d"], "4");
  EXPECT_FALSE(CGlobalVariableArray().GetStartPosition());
}

TEST_F(GlobalVariablesTest, OptionsNameTheFileToLoad) {
  // Set before the configurator is used, so that the options are written inside the test's folder
  // and not in the user's own.
  setenv("CORVANE_USER_HIVE", (dir_ + "/user.db").c_str(), 1);
  cfg::Configurator config;
  config.SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
  const std::string path = Write("configured.txt", "Site = Head office\n");
  vars.SetValue("Old", "x");
  LoadGlobalVariables(config, vars);  // "Load" is off
  EXPECT_EQ(vars.GetCount(), 1u);
  config.WriteInt("Variables", "Load", 1);
  config.WriteStr("Variables", "File Name", path.c_str());
  LoadGlobalVariables(config, vars);
  // Unlike a plain Load, which merges, loading through the options replaces the variables: "Old"
  // is gone. With the option off, nothing was touched.
  EXPECT_EQ(vars.GetAll(), (std::vector<std::pair<std::string, std::string>>{{"Site", "Head office"}}));
  EXPECT_EQ(vars.GetFileName(), path);
  unsetenv("CORVANE_USER_HIVE");
}

// Alerts expand texts while the options page edits the variables.
TEST_F(GlobalVariablesTest, ReadersAndEditorsRunTogether) {
  const std::string path = Write("shared.txt", "Host = h\nPort = 1\n");
  // Host is set before the editor starts, and the file gives it the same value, so at no moment
  // may a reader see a text that does not begin with "h:". Port may still be missing in the first
  // rounds, which the check allows.
  vars.SetValue("Host", "h");
  std::atomic<bool> done{false};
  std::thread editor([&] {
    for (int i = 0; i < 200; ++i) {
      vars.SetValue("Port", std::to_string(i));
      // Removing and adding Temp changes the set of names itself, not just a value, while the
      // other thread expands its text.
      vars.RemoveKey("Temp");
      vars.SetValue("Temp", "%Host%");
      if (i % 50 == 0) vars.Load(path.c_str());
    }
    done = true;
  });
  int bad = 0;
  while (!done) {
    const std::string text = vars.ProcessNamedItems("%Host%:%Port%");
    if (text.rfind("h:", 0) != 0) ++bad;
  }
  editor.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
