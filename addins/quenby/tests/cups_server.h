// A private print server for tests: cupsd in the foreground with everything
// under one temporary folder, on a loopback port of its own.
#pragma once

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/wait_for.h"

namespace cups_test {

namespace fs = std::filesystem;

inline int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

inline bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

inline void WriteFile(const fs::path& path, const std::string& text,
                      fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

// cupsd in the foreground with everything under one temporary folder, on a
// loopback port of its own, with file devices and a backend "fake" that
// raises the printer-state reasons named by its device URI and holds its
// job until the file "release" appears.
class CupsServer {
 public:
  bool Start(std::string& why) {
    if (access("/usr/sbin/cupsd", X_OK) != 0 || access("/usr/sbin/lpadmin", X_OK) != 0) {
      why = "cupsd or lpadmin is not installed";
      return false;
    }
    char pattern[] = "/tmp/corvane-cups-XXXXXX";
    if (!mkdtemp(pattern)) {
      why = "no temporary folder";
      return false;
    }
    dir_ = pattern;
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    for (const char* sub : {"spool", "tmp", "cache", "state", "bin", "bin/backend"}) fs::create_directory(dir_ / sub);
    // The stock helpers, with our backend folder in place of the stock one.
    for (const auto& entry : fs::directory_iterator("/usr/lib/cups"))
      if (entry.path().filename() != "backend")
        fs::create_symlink(entry.path(), dir_ / "bin" / entry.path().filename());
    WriteFile(dir_ / "bin/backend/fake",
              "#!/bin/sh\n"
              "[ $# -eq 0 ] && { echo 'direct fake \"Unknown\" \"Fake\"'; exit 0; }\n"
              "echo \"STATE: +${DEVICE_URI#fake:}\" >&2\n"
              "while [ ! -e '" +
                  (dir_ / "release").string() +
                  "' ]; do sleep 0.05; done\n"
                  "exit 0\n",
              fs::perms::owner_all);
    port_ = FreePort();
    WriteFile(dir_ / "cupsd.conf",
              "Listen 127.0.0.1:" + std::to_string(port_) +
                  "\nBrowsing No\nLogLevel warn\nWebInterface No\nDefaultAuthType None\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n</Policy>\n");
    const std::string d = dir_.string();
    WriteFile(dir_ / "cups-files.conf", "ServerRoot " + d + "\nServerBin " + d + "/bin\nRequestRoot " + d +
                                            "/spool\nTempDir " + d + "/tmp\nCacheDir " + d + "/cache\nStateDir " + d +
                                            "/state\nErrorLog " + d + "/error_log\nAccessLog " + d +
                                            "/access_log\nPageLog " + d + "/page_log\nPrintcap " + d +
                                            "/printcap\nFileDevice Yes\nUser lp\nGroup lp\nSystemGroup root\n");
    pid_ = fork();
    if (pid_ == 0) {
      execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (d + "/cupsd.conf").c_str(), "-s", (d + "/cups-files.conf").c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    bool exited = false;
    const bool listening = support_test::WaitFor(
        [&] {
          int status = 0;
          exited = waitpid(pid_, &status, WNOHANG) == pid_;
          return exited || Accepts(port_);
        },
        std::chrono::seconds(30));
    if (exited) {
      pid_ = -1;
      why = "cupsd exited at start: " + Log();
      return false;
    }
    if (!listening) {
      why = "cupsd did not listen within 30 s: " + Log();
      return false;
    }
    // libcups keeps the server it first found for each thread: this one is
    // told, threads made later read the environment.
    setenv("CUPS_SERVER", Server().c_str(), 1);
    cupsSetServer(Server().c_str());
    return true;
  }

  ~CupsServer() {
    cupsSetServer(nullptr);
    unsetenv("CUPS_SERVER");
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }
  void Release() { WriteFile(dir_ / "release", ""); }

  // Runs a command that sets the scene (lpadmin, cupsdisable, lp): success,
  // or the command with what it printed and the server's log. One that
  // fails is tried once more after a pause; a failure the second try mends
  // is still written to the test's output, so that it can be looked into.
  ::testing::AssertionResult Admin(const std::string& command) {
    std::string failed;
    for (int attempt = 0; attempt < 2; ++attempt) {
      const uintmax_t before = LogSize();
      const int status = Run(command);
      if (status == 0) {
        if (!failed.empty()) fprintf(stderr, "%s(it passed when tried again)\n", failed.c_str());
        return ::testing::AssertionSuccess();
      }
      failed += command + ": exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status) + "\n" +
                CommandsSince(before);
      if (attempt == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return ::testing::AssertionFailure() << failed << "cupsd's log:\n" << Log();
  }
  void AddPrinter(const std::string& name, const std::string& device = "file:/dev/null") {
    ASSERT_TRUE(Admin("/usr/sbin/lpadmin -h " + Server() + " -p " + name + " -E -v " + device + " -m raw"));
  }
  std::string Log() const {
    std::ifstream in(dir_ / "error_log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  // Runs a CUPS command line against this server; its exit status.
  int Run(const std::string& command) {
    return std::system((command + " >>" + (dir_ / "commands.log").string() + " 2>&1").c_str());
  }
  uintmax_t LogSize() const {
    std::error_code missing;
    const uintmax_t size = fs::file_size(dir_ / "commands.log", missing);
    return missing ? 0 : size;
  }
  std::string CommandsSince(uintmax_t offset) const {
    std::ifstream in(dir_ / "commands.log");
    in.seekg(static_cast<std::streamoff>(offset));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace cups_test
