// A temporary peers folder and the stand-in pppd that reads its entries as
// scripts (stand_in_pppd.py says what they hold). While one lives, dials run
// the stand-in.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ppp_test {

class StandInPeers {
 public:
  StandInPeers() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-peers-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    dir_ = made ? made : "";
    setenv("CORVANE_PPP_PEERS", dir_.c_str(), 1);
    setenv("CORVANE_PPPD", (std::string(CORVANE_SOURCE_DIR) + "/platform/ppp/tests/stand_in_pppd.py").c_str(), 1);
  }
  ~StandInPeers() {
    unsetenv("CORVANE_PPPD");
    unsetenv("CORVANE_PPP_PEERS");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  StandInPeers(const StandInPeers&) = delete;
  StandInPeers& operator=(const StandInPeers&) = delete;

  // An entry whose script is these steps, one a line.
  void Entry(const std::string& name, const std::vector<std::string>& steps) const {
    std::ofstream out(dir_ + "/" + name);
    for (const std::string& step : steps) out << step << "\n";
  }

  // What the stand-ins have written to the journal so far.
  std::string Journal() const { return Read("journal"); }
  // The arguments, environment and options the last dial of entry got (JSON).
  std::string Seen(const std::string& entry) const { return Read(entry + ".seen"); }

  bool JournalHas(const std::string& text) const { return Journal().find(text) != std::string::npos; }
  size_t JournalCount(const std::string& word) const {
    std::istringstream lines(Journal());
    size_t n = 0;
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(word, 0) == 0) ++n;
    return n;
  }

  // How many of the stand-ins started so far still run (a zombie has ended).
  size_t Running() const {
    std::istringstream lines(Journal());
    size_t n = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("start ", 0) != 0) continue;
      std::ifstream stat("/proc/" + line.substr(6, line.find(' ', 6) - 6) + "/stat");
      std::string text;
      std::getline(stat, text);
      const size_t close = text.rfind(')');
      if (close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z') ++n;
    }
    return n;
  }

  const std::string& Dir() const { return dir_; }

 private:
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
};

}  // namespace ppp_test
