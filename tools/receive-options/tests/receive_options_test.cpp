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

#include "platform/registry/registry.h"
#include "tests/support/temporary_hives.h"
#include "tools/receive-options/options_transfer.h"
#include "tools/reg/reg_text.h"

namespace {

using transfer::Kind;
using transfer::OptionsPackage;

struct Answer {
  int status = -1;
  std::string output;
};

// The program with input on its standard input (through a file).
Answer Receive(const std::string& dir, const std::string& words, const std::string& input) {
  const std::string file = dir + "/input";
  std::ofstream(file, std::ios::binary) << input;
  Answer run;
  FILE* pipe = popen((std::string(CORVANE_RECEIVE_OPTIONS) + " " + words + " < " + file + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Exported(const std::string& key) {
  std::string text, error;
  return regtext::Export(key, text, error) == 0 ? text : error;
}

TEST(OptionsPackage, ComesBackAsItWasSentAndAnyCutIsRefusedWhole) {
  OptionsPackage sent;
  sent.kind = Kind::kService;
  sent.registry = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\X]\n\"A\"=\"1\"\n";
  sent.files = {{"/tmp/a b/file.kvd", std::string("bin\0ary\nend 0\n", 14)}, {"/tmp/empty", ""}};
  sent.autostart = false;
  sent.restart = true;
  const std::string bytes = transfer::Encode(sent);
  OptionsPackage got;
  std::string error;
  ASSERT_TRUE(transfer::Decode(bytes, got, error)) << error;
  EXPECT_EQ(Kind::kService, got.kind);
  EXPECT_EQ(sent.registry, got.registry);
  EXPECT_EQ(sent.files, got.files);
  EXPECT_EQ(std::optional<bool>(false), got.autostart);
  EXPECT_TRUE(got.restart);
  // Every shorter stream (a connection cut anywhere) is refused.
  for (size_t length = 0; length < bytes.size(); ++length)
    EXPECT_FALSE(transfer::Decode(bytes.substr(0, length), got, error)) << length;
}

TEST(OptionsPackage, DamagedOrForeignInputIsRefused) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"no header", "kind 7\napplication\nend 0\n\n"},
      {"unknown kind", "corvane-options 1\nkind 5\nother\nend 0\n\n"},
      {"relative file", "corvane-options 1\nkind 7\nservice\npath 4\nx/yz\ndata 0\n\nend 0\n\n"},
      {"data without path", "corvane-options 1\nkind 7\nservice\ndata 1\nx\nend 0\n\n"},
      {"length past the end", "corvane-options 1\nkind 99\nservice\nend 0\n\n"},
      {"negative length", "corvane-options 1\nkind -1\nservice\nend 0\n\n"},
      {"unknown autostart", "corvane-options 1\nkind 7\nservice\nautostart 3\nyes\nend 0\n\n"},
      {"unknown record", "corvane-options 1\nkind 7\nservice\nrun 2\nrm\nend 0\n\n"},
  };
  for (const auto& c : cases) {
    OptionsPackage got;
    std::string error;
    EXPECT_FALSE(transfer::Decode(c.bytes, got, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

TEST(OptionsPackage, LocalFilesAreReadAsTheyAreSentAndAFileThatShrinksCutsThePackage) {
  support_test::TemporaryHives dir;
  const std::string file = dir.Dir() + "/data.kvd";
  std::ofstream(file, std::ios::binary) << std::string(3 << 20, 'x') + "end";
  OptionsPackage local;
  local.registry = "REGEDIT4\n";
  local.files = {{file, std::string(), true}};
  OptionsPackage held = local;
  held.files = {{file, std::string(3 << 20, 'x') + "end"}};
  EXPECT_EQ(transfer::Encode(held), transfer::Encode(local));

  transfer::PackageStream stream(local);
  EXPECT_EQ(transfer::Encode(held).size(), stream.Size());
  ASSERT_EQ(0, truncate(file.c_str(), 1 << 20));
  std::string piece, sent;
  bool ok = true;
  while ((ok = stream.Next(piece)) && !piece.empty()) sent += piece;
  EXPECT_FALSE(ok) << "the rest cannot be had";
  EXPECT_NE(std::string::npos, stream.Error().find("became shorter")) << stream.Error();
  EXPECT_EQ(file, stream.FailedPath());
  OptionsPackage got;
  std::string error;
  EXPECT_FALSE(transfer::Decode(sent, got, error)) << "what was sent is refused whole";
}

TEST(OptionsPackage, ARemoteRunGoesOnWhileBytesMoveAndEndsWhenNothingDoes) {
  // A stand-in for ssh: the "remote side" takes its input slowly, or not
  // at all.
  support_test::TemporaryHives dir;
  const struct {
    const char* name;
    const char* script;
    bool timedOut;
  } cases[] = {
      {"slow", "while [ \"$(head -c 65536 | wc -c)\" -gt 0 ]; do sleep 0.1; done; echo taken", false},
      {"silent", "exec sleep 60", true},
  };
  const std::string input(2 << 20, 'x');  // at least 3 s for the slow one
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fake = dir.Dir() + "/" + c.name;
    std::ofstream(fake) << "#!/bin/sh\n" << c.script << "\n";
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    setenv("CORVANE_SSH_COMMAND", fake.c_str(), 1);
    const transfer::RemoteRun run = transfer::RunRemote("far", {"corvane-receive-options"}, input, 2000);
    unsetenv("CORVANE_SSH_COMMAND");
    EXPECT_EQ(c.timedOut, run.timedOut) << run.errors;
    EXPECT_EQ(c.timedOut ? "" : "taken\n", run.output);
  }
}

TEST(OptionsPackage, SshCommandKeepsItsSafetyOptionsAndRefusesOptionLikeMachines) {
  unsetenv("CORVANE_SSH_COMMAND");
  const std::vector<std::string> words = transfer::SshCommand("far", {"corvane-receive-options", "probe", "service"});
  const std::vector<std::string> expected = {"ssh",
                                             "-o",
                                             "BatchMode=yes",
                                             "-o",
                                             "StrictHostKeyChecking=yes",
                                             "-o",
                                             "ConnectTimeout=15",
                                             "-T",
                                             "--",
                                             "far",
                                             "corvane-receive-options",
                                             "probe",
                                             "service"};
  EXPECT_EQ(expected, words);
  for (const char* bad : {"", "-oProxyCommand=x", "a b", "a\nb"}) EXPECT_FALSE(transfer::ValidMachineName(bad)) << bad;
  // Nothing is started for such a name.
  EXPECT_FALSE(transfer::RunRemote("-oProxyCommand=touch x", {"true"}, "", 1000).started);
}

TEST(OptionsPackage, MachinesOfAnSshConfigurationAreItsPlainHostNames) {
  EXPECT_EQ((std::vector<std::string>{"alpha", "beta", "gamma"}),
            transfer::MachinesOfConfig("# Host commented\nHost alpha beta\n  HostName 10.0.0.1\nHost *.lan !x\n"
                                       "host=gamma\nHost ALPHA\nMatch host delta\n"));
}

TEST(OptionsPackage, DeletionsAreWhatWentBetweenTwoExports) {
  const std::string before =
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\S]\n\"Kept\"=\"1\"\n\"Gone\"=hex:01,\\\n  02\n\"Q\\\"uote\"=\"x\"\n@=\"d\"\n\n"
      "[HKEY_CURRENT_USER\\S\\Sub]\n\"A\"=\"1\"\n\n[HKEY_CURRENT_USER\\S\\Sub\\Deeper]\n\n"
      "[HKEY_CURRENT_USER\\S\\Other]\n\"B\"=dword:00000001\n";
  const struct {
    const char* name;
    std::string after;
    std::string deletions;
  } cases[] = {
      {"nothing went", before, ""},
      {"values went, one renamed in case only",
       "REGEDIT4\n\n[HKEY_CURRENT_USER\\S]\n\"KEPT\"=\"2\"\n\n[HKEY_CURRENT_USER\\S\\Sub]\n\"A\"=\"1\"\n\n"
       "[HKEY_CURRENT_USER\\S\\Sub\\Deeper]\n\n[HKEY_CURRENT_USER\\S\\Other]\n\"B\"=dword:00000001\n",
       "[HKEY_CURRENT_USER\\S]\n\"Gone\"=-\n\"Q\\\"uote\"=-\n@=-\n\n"},
      {"a key went with its subkeys: one deletion",
       "REGEDIT4\n\n[HKEY_CURRENT_USER\\S]\n\"Kept\"=\"1\"\n\"Gone\"=hex:01,\\\n  02\n\"Q\\\"uote\"=\"x\"\n@=\"d\"\n\n"
       "[HKEY_CURRENT_USER\\S\\Other]\n\"B\"=dword:00000001\n",
       "[-HKEY_CURRENT_USER\\S\\Sub]\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.deletions, transfer::Deletions(before, c.after)) << c.name;
}

class Receiver : public ::testing::Test {
 protected:
  support_test::TemporaryHives hives_;
};

TEST_F(Receiver, ImportsTheSettingsInOneGoAndReplacesTheFiles) {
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
  ASSERT_EQ(2u, steps.size()) << run.output;
  EXPECT_EQ("copying settings", steps[0].step);
  EXPECT_EQ("copying file : " + file, steps[1].step);
  EXPECT_NE(std::string::npos,
            Exported("HKCU\\Software\\Halvex\\Corvane").find("\"Delay Checks Start\"=dword:00000007"));
  std::ifstream in(file);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ("new data", content);
}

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
  run = Receive(hives_.Dir(), "import application", transfer::Encode(package));
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_EQ("REGEDIT4\n\n[" + key + "]\n\n[" + key + "\\Program]\n\"New\"=\"1\"\n\"Other\"=\"y\"\n\n", Exported(key));
}

TEST_F(Receiver, WritesAndRemovesTheUsersAutostartEntry) {
  const char* saved = getenv("XDG_CONFIG_HOME");
  const std::string before = saved != nullptr ? saved : "";
  setenv("XDG_CONFIG_HOME", (hives_.Dir() + "/config").c_str(), 1);
  const std::string entry = hives_.Dir() + "/config/autostart/corvane.desktop";
  const std::string program = std::filesystem::path(CORVANE_RECEIVE_OPTIONS).parent_path().string() + "/corvane";
  OptionsPackage package;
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
    EXPECT_EQ(step.autostart.has_value(), run.output.find("\tcopying autostart entry") != std::string::npos)
        << run.output;
  }
  package.kind = Kind::kApplication;
  package.autostart = true;
  Receive(hives_.Dir(), "import application", transfer::Encode(package));
  std::ifstream in(entry);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(transfer::AutostartEntry(program), text);
  EXPECT_NE(std::string::npos, text.find("\nExec=" + program + "\n")) << text;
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
    const char* kind;
    const char* key;
  } cases[] = {{"service", "HKEY_CURRENT_USER\\Software\\Halvex\\Corvane\\Program"},
               {"application", "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Corvane\\Parameters"},
               {"application", "HKEY_CURRENT_USER\\Software\\Halvex\\CorvaneOther"},
               {"application", "-HKEY_CURRENT_USER\\Software\\Halvex\\Corvane"}};
  for (const auto& c : cases) {
    OptionsPackage package;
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
  Answer run = Receive(hives_.Dir(), "import application", bytes.substr(0, bytes.size() - 3));
  EXPECT_EQ(1, run.status);
  HKEY key = nullptr;
  EXPECT_NE(0u, RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane\\Program", 0, KEY_READ, &key));

  const std::string runtime = hives_.Dir() + "/runtime";
  std::filesystem::create_directories(runtime);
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
  EXPECT_NE(std::string::npos, run.output.find("skipped\trestarting software\tthe monitor is not running"))
      << run.output;
}

}  // namespace
