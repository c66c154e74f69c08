// The settings package and the program that receives it on the other
// machine, run here on hives of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/model/options_transfer.h"
#include "core/model/reg_text.h"
#include "platform/registry/registry.h"
#include "tests/support/temporary_hives.h"

namespace {

using transfer::Kind;
using transfer::OptionsPackage;

// Runs the receiving program as a child process and checks what an encoded settings package does
// to the registry hives, the files it names and the autostart entry. Each test fills an
// OptionsPackage, encodes it and hands the bytes to Receive, which returns the exit status and the
// merged output. The effect is then read back in this process through regtext::Export, the
// registry calls or the file system, so parent and child must work on the same hives. Environment
// changes reach the child by inheritance and are put back before the test ends.
struct Answer {
  // Stays -1 when the pipe cannot be opened or the child does not exit normally, so it matches
  // neither the 0 nor the 1 that the tests expect.
  int status = -1;
  std::string output;
};

// The program with input on its standard input (through a file).
Answer Receive(const std::string& dir, const std::string& words, const std::string& input) {
  // The path and the words go into a shell command unquoted. That splits "import application" into
  // two arguments, and it also means dir must hold no spaces or shell characters.
  const std::string file = dir + "/input";
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // the shell opens it.
  std::ofstream(file, std::ios::binary) << input;
  Answer run;
  FILE* pipe = popen((std::string(CORVANE_RECEIVE_OPTIONS) + " " + words + " < " + file + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  // pclose closes the reading end and then waits, so the output has to be read to its end first or
  // a child still writing would be cut short.
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A failed export returns its error text instead, so a comparison that goes wrong shows the reason
// in the test output.
std::string Exported(const std::string& key) {
  std::string text, error;
  return regtext::Export(key, text, error) == 0 ? text : error;
}

class Receiver : public ::testing::Test {
 protected:
  support_test::TemporaryHives hives_;
};

TEST_F(Receiver, ImportsTheSettingsInOneGoAndReplacesTheFiles) {
  // The test does not create the folder "deep" itself, so the import has to make it. The path uses
  // forward slashes and can stand in the quoted .reg text without escaping.
  const std::string file = hives_.Dir() + "/deep/data.kvd";
  OptionsPackage package;
  package.kind = Kind::kApplication;
  // The settings name the file: only such a file is written.
  package.registry =
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Halvex\\Corvane\\Program]\n\"Delay Checks Start\"=dword:00000007\n"
      "\"Startup file name\"=\"" +
      file + "\"\n";
  package.files = {{file, "new data"}};
  const Answer run = Receive(hives_.Dir(), "import application", transfer::Encode(package));
  EXPECT_EQ(0, run.status) << run.output;
  const std::vector<transfer::StepResult> steps = transfer::ParseSteps(run.output);
  // Fatal on purpose: the lines below index both steps. Their order is checked too, settings
  // before files.
  ASSERT_EQ(2u, steps.size()) << run.output;
  EXPECT_EQ("copying settings", steps[0].step);
  EXPECT_EQ("copying file : " + file, steps[1].step);
  EXPECT_NE(std::string::npos,
            Exported("HKCU\\Software\\Halvex\\Corvane").find("\"Delay Checks Start\"=dword:00000007"));
  std::ifstream in(file);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ("new data", content);
}

// The seeded key holds Old, Other and the subkey Stale; the wanted state holds only Other. The
// deletions worked out from the two texts must therefore drop Old and Stale, while New is added by
// the same text.
TEST_F(Receiver, ValuesAndKeysDeletedOnTheSendingMachineGoThereInTheSameTransaction) {
  const std::string key = "HKEY_CURRENT_USER\\Software\\Halvex\\Corvane";
  std::string error;
  auto seed = [&] {
    ASSERT_TRUE(regtext::Import("REGEDIT4\n\n[" + key + "\\Program]\n\"Old\"=\"x\"\n\"Other\"=\"y\"\n\n[" + key +
                                    "\\Program\\Stale]\n\"Z\"=\"1\"\n",
                                error))
        << error;
  };
  seed();
  OptionsPackage package;
  const std::string before = Exported(key);
  const std::string changes = "REGEDIT4\n\n[" + key + "\\Program]\n\"New\"=\"1\"\n\n" +
                              transfer::Deletions(before, "REGEDIT4\n\n[" + key + "\\Program]\n\"Other\"=\"y\"\n");
  // Refused as a whole when any part is: the deletions stay undone.
  package.registry = changes + "[HKEY_CURRENT_USER\\Software\\Elsewhere]\n\"Bad\"=\"1\"\n";
  Answer run = Receive(hives_.Dir(), "import application", transfer::Encode(package));
  EXPECT_EQ(1, run.status) << run.output;
  EXPECT_EQ(before, Exported(key));

  package.registry = changes;
  // The same changes without the foreign key now go through, which shows that the key outside
  // caused the refusal and not the deletions.
  run = Receive(hives_.Dir(), "import application", transfer::Encode(package));
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_EQ("REGEDIT4\n\n[" + key + "]\n\n[" + key + "\\Program]\n\"New\"=\"1\"\n\"Other\"=\"y\"\n\n", Exported(key));
}

TEST_F(Receiver, WritesAndRemovesTheUsersAutostartEntry) {
  const char* saved = getenv("XDG_CONFIG_HOME");
  // Copied into a string because setenv may invalidate the pointer getenv returned. That pointer
  // is used afterwards only to tell an unset variable from a set one.
  const std::string before = saved != nullptr ? saved : "";
  setenv("XDG_CONFIG_HOME", (hives_.Dir() + "/config").c_str(), 1);
  const std::string entry = hives_.Dir() + "/config/autostart/corvane.desktop";
  // The entry is expected to start the program that lies in the same folder as the receiver.
  const std::string program = std::filesystem::path(CORVANE_RECEIVE_OPTIONS).parent_path().string() + "/corvane";
  OptionsPackage package;
  // The rows run in order on one folder, and each starts from what the row before left. The
  // service row, for example, expects the entry to exist because the first row wrote it and the
  // refused request must not remove it.
  const struct {
    std::optional<bool> autostart;
    const char* kind;
    int status;
    bool exists;
  } steps[] = {{true, "application", 0, true},
               {std::nullopt, "application", 0, true},  // not sent: left as it is
               {false, "service", 1, true},             // the service has none
               {false, "application", 0, false},
               {false, "application", 0, false}};  // already gone
  for (const auto& step : steps) {
    transfer::KindFromName(step.kind, package.kind);
    package.autostart = step.autostart;
    const Answer run = Receive(hives_.Dir(), std::string("import ") + step.kind, transfer::Encode(package));
    EXPECT_EQ(step.status, run.status) << run.output;
    EXPECT_EQ(step.exists, std::filesystem::exists(entry)) << run.output;
    // The step is reported whenever the package carries the setting, even when it fails or there
    // is nothing left to remove; an unset optional must leave no trace in the output.
    EXPECT_EQ(step.autostart.has_value(), run.output.find("\tcopying autostart entry") != std::string::npos)
        << run.output;
  }
  package.kind = Kind::kApplication;
  package.autostart = true;
  // The last row left no entry, so it is written once more for its text to be checked.
  Receive(hives_.Dir(), "import application", transfer::Encode(package));
  std::ifstream in(entry);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(transfer::AutostartEntry(program), text);
  EXPECT_NE(std::string::npos, text.find("\nExec=" + program + "\n")) << text;
  // Compares the whole folder listing with the one expected path, so a leftover file under any
  // other name fails the test.
  EXPECT_EQ(std::vector<std::string>{entry}, [&] {
    std::vector<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(hives_.Dir() + "/config/autostart"))
      names.push_back(file.path().string());
    return names;
  }()) << "no temporary file is left";
  if (saved != nullptr)
    setenv("XDG_CONFIG_HOME", before.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(Receiver, SettingsOutsideTheKindsKeyAreRefusedAndNothingIsKept) {
  // The service's import may not write the user's key, nor the monitor's
  // the service's; a text that tries changes nothing at all.
  const struct {
    // CorvaneOther begins with the text of the permitted key, so comparing prefixes without regard
    // to the separator would let it in. The last case carries the deletion mark on the kind's own
    // root key.
    const char* kind;
    const char* key;
  } cases[] = {{"service", "HKEY_CURRENT_USER\\Software\\Halvex\\Corvane\\Program"},
               {"application", "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Corvane\\Parameters"},
               {"application", "HKEY_CURRENT_USER\\Software\\Halvex\\CorvaneOther"},
               {"application", "-HKEY_CURRENT_USER\\Software\\Halvex\\Corvane"}};
  for (const auto& c : cases) {
    OptionsPackage package;
    // Each text first sets "Good" under the kind's own key and only then names the refused one. If
    // the import applied lines as it went, the Program key would be left behind, and that is what
    // the open below looks for.
    transfer::KindFromName(c.kind, package.kind);
    package.registry = "REGEDIT4\n\n[" + transfer::KindKey(package.kind) + "\\Program]\n\"Good\"=\"1\"\n\n[" +
                       std::string(c.key) + "]\n\"Bad\"=\"1\"\n";
    const Answer run = Receive(hives_.Dir(), std::string("import ") + c.kind, transfer::Encode(package));
    EXPECT_EQ(1, run.status) << c.key;
    EXPECT_NE(std::string::npos, run.output.find("failed\tcopying settings\t")) << run.output;
    HKEY key = nullptr;
    EXPECT_NE(0u, RegOpenKeyEx(c.kind[0] == 's' ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                               c.kind[0] == 's' ? "SYSTEM\\CurrentControlSet\\Services\\Corvane\\Parameters\\Program"
                                                : "Software\\Halvex\\Corvane\\Program",
                               0, KEY_READ, &key))
        << c.key;
  }
}

TEST_F(Receiver, ACutPackageChangesNothingAndWithoutAMonitorNoRestartIsSent) {
  OptionsPackage package;
  package.registry = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Halvex\\Corvane\\Program]\n\"A\"=\"1\"\n";
  package.restart = true;
  const std::string bytes = transfer::Encode(package);
  // Three bytes short, so the package cannot be decoded whole. The same bytes are sent complete
  // further down, where they succeed.
  Answer run = Receive(hives_.Dir(), "import application", bytes.substr(0, bytes.size() - 3));
  EXPECT_EQ(1, run.status);
  HKEY key = nullptr;
  EXPECT_NE(0u, RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane\\Program", 0, KEY_READ, &key));

  const std::string runtime = hives_.Dir() + "/runtime";
  std::filesystem::create_directories(runtime);
  // The runtime folder is for its owner alone, as the XDG rules ask. Being new and empty, it keeps
  // a monitor running in the tester's own session out of the picture.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  // XDG_RUNTIME_DIR is the test's own folder for this run only.
  const char* saved = getenv("XDG_RUNTIME_DIR");
  const std::string before = saved != nullptr ? saved : "";
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  run = Receive(hives_.Dir(), "import application", bytes);
  if (saved != nullptr)
    setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(0, run.status) << run.output;
  // A restart that finds no monitor counts as skipped and not as failed, so the exit status is
  // still 0.
  EXPECT_NE(std::string::npos, run.output.find("skipped\trestarting software\tthe monitor is not running"))
      << run.output;
}

}  // namespace
