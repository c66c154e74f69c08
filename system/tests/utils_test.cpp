/*
 * Exercises Utils::ReplaceEnvironmentVariables and Utils::ShellOpenFile against a process
 * environment that the fixtures prepare. EnvExpansion sets variables whose values are plain, empty
 * or refer to other variables or to themselves, and its tests compare the expanded text. ShellOpen
 * makes a temporary folder that its tests use as the whole PATH, so each test decides whether an
 * opener can be found, and TearDown puts the saved PATH back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "system/system_error.h"
#include "system/utils.h"
#include "tests/support/wait_for.h"

namespace fs = std::filesystem;
using bastrel::Utils;

namespace {

class EnvExpansion : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("BASTREL_T_TEMP", "C:\\Temp", 1);
    setenv("BASTREL_T_USER", "ann", 1);
    setenv("BASTREL_T_PCT", "50%BASTREL_T_USER%", 1);
    setenv("BASTREL_T_SELF", "<%BASTREL_T_SELF%>", 1);
    setenv("BASTREL_T_TWICE", "%BASTREL_T_TWICE%%BASTREL_T_TWICE%", 1);
    setenv("BASTREL_T_PING", "%BASTREL_T_PONG%", 1);
    setenv("BASTREL_T_PONG", "%BASTREL_T_PING%", 1);
    setenv("BASTREL_T_EMPTY", "", 1);
    // Cleared explicitly, because the cases expect a reference to it to stay in the text as
    // written.
    unsetenv("BASTREL_T_NOSUCH");
  }
};

}  // namespace

// Flag 1 doubles the backslashes of an inserted value but not those of the text around it: C:\Temp
// arrives as C:\\Temp, while \log keeps its single one.
TEST_F(EnvExpansion, Cases) {
  struct Case {
    const char* text;
    int flag;
    const char* expected;
  } cases[] = {
      {"%BASTREL_T_TEMP%\\log %BASTREL_T_NOSUCH% x", 0, "C:\\Temp\\log %BASTREL_T_NOSUCH% x"},
      {"%BASTREL_T_TEMP%\\log", 1, "C:\\\\Temp\\log"},
      {"100% sure", 0, "100% sure"},
      {"%%", 0, "%%"},
      {"a %% b", 0, "a %% b"},
      {"%BASTREL_T_USER%/%BASTREL_T_USER%", 0, "ann/ann"},
      {"%BASTREL_T_USER%%BASTREL_T_TEMP%", 0, "annC:\\Temp"},
      // An unknown name's closing mark opens the next reference.
      {"%BASTREL_T_NOSUCH%BASTREL_T_USER%", 0, "%BASTREL_T_NOSUCHann"},
      {"5% of %BASTREL_T_USER%", 0, "5% of ann"},
      // A "%" inside a value is scanned too.
      {"[%BASTREL_T_PCT%]", 0, "[50ann]"},
      {"%bastrel_t_user%", 0, "ann"},  // texts written for Windows ignore case
      {"<%BASTREL_T_EMPTY%>", 0, "<>"},
      {"", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Utils::ReplaceEnvironmentVariables(c.text, c.flag), c.expected) << c.text;
  EXPECT_EQ(Utils::ReplaceEnvironmentVariables(nullptr, 0), "");
}

TEST_F(EnvExpansion, SelfReferenceStops) {
  // Each expansion puts one more "<" in front, so a leading "<<<<" proves at least four rounds,
  // and the reference still present proves that the rounds end.
  std::string self = Utils::ReplaceEnvironmentVariables("%BASTREL_T_SELF%", 0);
  EXPECT_EQ(self.find("<<<<"), 0u);
  EXPECT_NE(self.find("%BASTREL_T_SELF%"), std::string::npos);

  std::string pingPong = Utils::ReplaceEnvironmentVariables("%BASTREL_T_PING%", 0);
  // Each round swaps one name for the other, so which one remains depends on whether the number of
  // rounds is even or odd.
  EXPECT_TRUE(pingPong == "%BASTREL_T_PING%" || pingPong == "%BASTREL_T_PONG%") << pingPong;

  // Doubling on each round: stopped by size long before memory runs out.
  std::string twice = Utils::ReplaceEnvironmentVariables("%BASTREL_T_TWICE%", 0);
  EXPECT_LE(twice.size(), 2u << 20);
}

namespace {

class ShellOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "bastrel-open-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    const char* path = getenv("PATH");
    savedPath_ = path ? path : "";
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    fs::remove_all(dir_);
  }

  fs::path dir_;
  std::string savedPath_;
};

}  // namespace

TEST_F(ShellOpen, StartsTheOpenerWithThePathAsOneArgument) {
  // A stand-in opener that records its arguments, one per line.
  fs::path out = dir_ / "args";
  fs::path opener = dir_ / "xdg-open";
  // The script writes to args.tmp and then renames it, so the wait below cannot see a half-written
  // file. It calls /bin/mv by its full path because PATH will hold only this folder.
  std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out.string()
                        << ".tmp'\n/bin/mv '" << out.string() << ".tmp' '" << out.string() << "'\n";
  fs::permissions(opener, fs::perms::owner_all);
  setenv("PATH", dir_.c_str(), 1);

  std::string file = "/tmp/a file; with $(odd) 'chars' \"q\" \\ \xC3\xA9.txt";
  Utils::ShellOpenFile(file.c_str());

  ASSERT_TRUE(support_test::WaitFor([&] { return fs::exists(out); }, std::chrono::seconds(30)))
      << "the opener did not run within 30 s";
  std::stringstream got;
  got << std::ifstream(out).rdbuf();
  // One line means one argument: had the path been split at its spaces, each piece would have a
  // line of its own.
  EXPECT_EQ(got.str(), file + "\n");
}

TEST_F(ShellOpen, MissingOpenerIsASystemError) {
  setenv("PATH", dir_.c_str(), 1);  // holds no opener
  try {
    Utils::ShellOpenFile("/tmp/x.txt");
    FAIL() << "no error";
  } catch (const bastrel::SystemError& e) {
    EXPECT_EQ(e.Code(), 2u);
  }
}
