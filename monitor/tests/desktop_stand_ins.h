// Stand-ins for the desktop's xdg-open and xdg-email: scripts on PATH that
// write down each call (the program's name and its arguments, each after a
// unit separator, then a record separator) into the file the test names, and
// end with
// $CORVANE_TEST_EXIT. The scripts live in one folder per test process: Qt
// finds its browser once and keeps it.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/tests/monitor_test_support.h"

namespace monitor_test {

class Desktop {
 public:
  explicit Desktop(std::string record) : record_(std::move(record)) {
    Folder();
    setenv("CORVANE_TEST_RECORD", record_.c_str(), 1);
    unsetenv("CORVANE_TEST_EXIT");
  }
  ~Desktop() {
    unsetenv("CORVANE_TEST_RECORD");
    unsetenv("CORVANE_TEST_EXIT");
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // The next calls end with code (0: success).
  void ExitWith(int code) { setenv("CORVANE_TEST_EXIT", std::to_string(code).c_str(), 1); }

  std::string Record() const {
    std::ifstream in(record_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // The calls so far, each its words (arguments may hold line ends).
  std::vector<std::vector<std::string>> Calls() const {
    std::vector<std::vector<std::string>> calls;
    std::istringstream in(Record());
    for (std::string call; std::getline(in, call, '\036');) {
      std::vector<std::string> words;
      std::istringstream parts(call);
      for (std::string word; std::getline(parts, word, '\037');) words.push_back(word);
      calls.push_back(words);
    }
    return calls;
  }
  // Waits for count calls (the helpers run apart from the window).
  std::vector<std::vector<std::string>> WaitCalls(std::size_t count) const {
    Until([&] { return Calls().size() >= count; });
    return Calls();
  }

 private:
  struct ScriptFolder {
    std::filesystem::path path;
    ScriptFolder() : path(std::filesystem::temp_directory_path() / ("corvane-desktop-" + std::to_string(getpid()))) {
      std::filesystem::create_directories(path);
      for (const char* name : {"xdg-open", "xdg-email"}) {
        const std::filesystem::path script = path / name;
        // One write a call: calls made at the same time do not mix.
        std::ofstream(script) << "#!/bin/sh\n"
                                 "us=$(printf '\\037')\n"
                                 "r=$(basename \"$0\")\n"
                                 "for a in \"$@\"; do r=\"$r$us$a\"; done\n"
                                 "printf '%s\\036' \"$r\" >> \"$CORVANE_TEST_RECORD\"\n"
                                 "exit ${CORVANE_TEST_EXIT:-0}\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
      }
      setenv("PATH", (path.string() + ":" + getenv("PATH")).c_str(), 1);
    }
    ~ScriptFolder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static void Folder() { static ScriptFolder folder; }

  std::string record_;
};

}  // namespace monitor_test
