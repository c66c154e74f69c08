// Peers for the event-log tests: a socket that takes the journal's native
// protocol in place of journald, and a private systemd-journald in a mount
// namespace of its own, whose socket and files the tests reach through
// /proc/<pid>/root.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/wait_for.h"

extern char** environ;

namespace journal_test {

using Fields = std::multimap<std::string, std::string>;

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/corvane-journal-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The fields of an entry in the native protocol; throws on a malformed one.
inline Fields ParseEntry(const std::string& entry) {
  Fields fields;
  size_t at = 0;
  while (at < entry.size()) {
    const size_t end = entry.find_first_of("=\n", at);
    if (end == std::string::npos) throw std::runtime_error("field without a value");
    const std::string name = entry.substr(at, end - at);
    if (entry[end] == '=') {
      const size_t line = entry.find('\n', end);
      if (line == std::string::npos) throw std::runtime_error("value without its line feed");
      fields.emplace(name, entry.substr(end + 1, line - end - 1));
      at = line + 1;
    } else {
      if (end + 9 > entry.size()) throw std::runtime_error("binary value without its length");
      uint64_t length = 0;
      for (int i = 7; i >= 0; --i) length = length << 8 | static_cast<unsigned char>(entry[end + 1 + i]);
      const size_t value = end + 9;
      if (value + length + 1 > entry.size() || entry[value + length] != '\n')
        throw std::runtime_error("binary value of the wrong length");
      fields.emplace(name, entry.substr(value, length));
      at = value + length + 1;
    }
  }
  return fields;
}

inline std::string Only(const Fields& fields, const std::string& name) {
  if (fields.count(name) != 1) return "<" + std::to_string(fields.count(name)) + " values>";
  return fields.find(name)->second;
}

// A datagram socket that takes entries as journald would, including those
// that come as a sealed memory file.
class JournalListener {
 public:
  JournalListener() : path_(dir_.Path() + "/socket") {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot bind the journal socket");
  }
  ~JournalListener() { close(fd_); }

  const std::string& Path() const { return path_; }

  // The next entry, or none within the bound. `viaFile` tells whether it
  // came as a memory file; `sealed` whether that file could no longer change.
  std::optional<std::string> Receive(bool* viaFile = nullptr, bool* sealed = nullptr,
                                     std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(bound.count())) != 1) return std::nullopt;
    std::string buffer(4 << 20, '\0');
    union {
      cmsghdr header;
      char space[CMSG_SPACE(sizeof(int))];
    } control{};
    iovec part{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = &control;
    message.msg_controllen = sizeof control.space;
    const ssize_t n = recvmsg(fd_, &message, MSG_CMSG_CLOEXEC);
    if (n < 0) return std::nullopt;
    buffer.resize(static_cast<size_t>(n));
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (viaFile != nullptr) *viaFile = header != nullptr;
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return buffer;

    int file = -1;
    memcpy(&file, CMSG_DATA(header), sizeof file);
    if (sealed != nullptr) {
      const int seals = fcntl(file, F_GET_SEALS);
      *sealed = seals >= 0 && (seals & F_SEAL_WRITE) && (seals & F_SEAL_GROW) && (seals & F_SEAL_SHRINK);
    }
    std::string contents;
    char chunk[65536];
    ssize_t got;
    while ((got = pread(file, chunk, sizeof chunk, static_cast<off_t>(contents.size()))) > 0)
      contents.append(chunk, got);
    close(file);
    return contents;
  }

 private:
  TempDir dir_;
  std::string path_;
  int fd_ = -1;
};

// A systemd-journald of the test's own: /run and /var/log are private
// tmpfs mounts in its own mount namespace, so it touches nothing of the
// machine's. Skipped() says why it could not start.
class PrivateJournald {
 public:
  PrivateJournald() {
    const char* journald = "/lib/systemd/systemd-journald";
    if (geteuid() != 0) {
      skipped_ = "a private systemd-journald needs root to mount its own /run";
      return;
    }
    if (access(journald, X_OK) != 0) {
      skipped_ = std::string(journald) + " is not installed";
      return;
    }
    output_ = dir_.Path() + "/journald.out";
    // Every mount must succeed before journald starts, or it would write
    // into the machine's directories.
    const std::string script =
        "set -e\n"
        "mount -t tmpfs tmpfs /run\n"
        "mount -t tmpfs tmpfs /var/log\n"
        "mkdir -p /run/systemd/journald.conf.d\n"
        "printf '[Journal]\\nStorage=volatile\\nReadKMSG=no\\nForwardToSyslog=no\\nForwardToWall=no\\n"
        "ForwardToConsole=no\\nRateLimitIntervalSec=0\\n' > /run/systemd/journald.conf.d/test.conf\n"
        "unset NOTIFY_SOCKET\n"
        "export SYSTEMD_LOG_TARGET=console\n"
        "exec " +
        std::string(journald) + "\n";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const char* argv[] = {"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script.c_str(), nullptr};
    const int r = posix_spawnp(&pid_, "unshare", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) {
      pid_ = -1;
      skipped_ = std::string("unshare cannot be started: ") + strerror(r);
      return;
    }
    root_ = "/proc/" + std::to_string(pid_) + "/root";
    bool exited = false;
    const bool up = support_test::WaitFor(
        [&] {
          int status = 0;
          if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited = true;
            return true;
          }
          struct stat info {};
          return stat(SocketPath().c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && HasJournalFile();
        },
        std::chrono::seconds(20));
    if (exited) {
      pid_ = -1;
      skipped_ = "systemd-journald cannot run in a mount namespace of its own here: " + Output();
    } else if (!up) {
      throw std::runtime_error("the private systemd-journald did not open its socket and its journal within 20 s: " +
                               Output());
    }
  }
  ~PrivateJournald() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  PrivateJournald(const PrivateJournald&) = delete;
  PrivateJournald& operator=(const PrivateJournald&) = delete;

  // Empty once it runs.
  const std::string& Skipped() const { return skipped_; }
  std::string SocketPath() const { return root_ + "/run/systemd/journal/socket"; }
  std::string Directory() const { return root_ + "/run/log/journal"; }
  // journald makes its folder and its file a moment after its socket;
  // readers that come earlier find no journal at all.
  bool HasJournalFile() const {
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator i(Directory(), error), end; !error && i != end;
         i.increment(error)) {
      if (i->path().extension() == ".journal") return true;
    }
    return false;
  }
  std::string Output() const {
    std::ifstream in(output_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  TempDir dir_;
  std::string output_;
  std::string skipped_;
  std::string root_;
  pid_t pid_ = -1;
};

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = getenv(name);
    if (old != nullptr) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace journal_test
