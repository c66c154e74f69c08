/*
 * Wraps the directory calls of the system, passing the caller's paths through LocalPath or the
 * same separator change first. Failures of those calls become SystemError, mostly by way of
 * ThrowErrno. EnsurePath and EnsureRemotePath cut a path into levels and create them from the top
 * down with MakeLevel. pushd and popd keep the directories to return to in stack_, and the
 * destructor goes back to the oldest one left there.
 */
#include "file_system.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>

#include "error.h"
#include "last_error.h"
#include "local_computer.h"
#include "system_error.h"
#include "text.h"

namespace bastrel {

namespace {

constexpr int kOnlyDrive = 3;

[[noreturn]] void ThrowErrno(int err) { throw SystemError::FromErrno(err); }

void CheckDrive(int drive, bool allowCurrent) {
  if ((allowCurrent && drive == 0) || (drive >= 1 && drive <= 26)) return;
  // The code has to be set before the throw, as SystemError is given none here.
  SetLastError(ERR_INVALID_DRIVE);
  throw SystemError();
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes one directory level; an existing directory is fine, so that two
// threads may ensure the same path at once.
void MakeLevel(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return;
  // Saved at once, because the stat in IsDirectory may overwrite errno.
  int err = errno;
  if (err == EEXIST) {
    // Asking only after mkdir has failed leaves no gap in which another thread could create the
    // level unnoticed. A plain file of that name is still an error.
    if (IsDirectory(path)) return;
    SetLastError(ERR_ALREADY_EXISTS);
    throw SystemError();
  }
  ThrowErrno(err);
}

bool CanList(const std::string& path) {
  DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
  if (dir == nullptr) return false;
  ::closedir(dir);
  return true;
}

}  // namespace

FileSystem::~FileSystem() {
  // The front entry is the directory from before the earliest pushd not yet undone. A failure is
  // dropped, since a destructor must not throw.
  if (!stack_.empty()) (void)::chdir(stack_.front().c_str());
}

std::string FileSystem::LocalPath(const char* path) {
  if (path == nullptr) return std::string();
  std::string text = ReplaceAll(path, "\\", "/");
  auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (text.size() >= 2 && isLetter(text[0]) && text[1] == ':') {
    // "C:" alone becomes the current directory and "C:/data" becomes "/data". "C:data", with no
    // separator after the colon, is left as it stands.
    if (text.size() == 2) return ".";
    if (text[2] == '/') return text.substr(2);
  }
  return text;
}

int FileSystem::drive() { return kOnlyDrive; }

void FileSystem::chdrive(int drive) { CheckDrive(drive, false); }

void FileSystem::chdir(const char* path) {
  if (::chdir(LocalPath(path).c_str()) != 0) ThrowErrno(errno);
}

void FileSystem::mkdir(const char* path) {
  if (::mkdir(LocalPath(path).c_str(), 0777) != 0) ThrowErrno(errno);
}

void FileSystem::rmdir(const char* path) {
  if (::rmdir(LocalPath(path).c_str()) != 0) ThrowErrno(errno);
}

std::string FileSystem::pwd() {
  std::string buffer(PATH_MAX, '\0');
  // ERANGE means that the path did not fit, so the buffer doubles and the call is repeated; any
  // other error is thrown. Afterwards the string is cut at the terminator getcwd wrote.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) ThrowErrno(errno);
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  return buffer;
}

std::string FileSystem::dpwd(int drive) {
  CheckDrive(drive, true);
  return pwd();
}

std::string FileSystem::AbsolutePath(const char* path) {
  std::string local = LocalPath(path);
  if (local.empty()) return pwd();
  bool trailing = local.back() == '/';
  std::filesystem::path full(local);
  if (full.is_relative()) full = std::filesystem::path(pwd()) / full;
  // Works on the text alone: symbolic links are not followed, so "link/.." gives the folder that
  // holds the link, not the parent of its target.
  std::string text = full.lexically_normal().string();
  // "a/b/.." normalises to "a/"; keep a trailing separator only when given.
  if (!trailing && text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool FileSystem::dir_exists(const char* path) {
  std::string local = LocalPath(path);
  return !local.empty() && IsDirectory(local) && ::access(local.c_str(), X_OK) == 0;
}

void FileSystem::EnsurePath(const char* path) {
  std::string local = LocalPath(path);
  if (local.empty() || dir_exists(local.c_str())) return;
  // Each level in turn, from the root or the current directory.
  size_t pos = local.front() == '/' ? 1 : 0;
  while (pos <= local.size()) {
    size_t end = local.find('/', pos);
    if (end == std::string::npos) end = local.size();
    if (end > pos) MakeLevel(local.substr(0, end));
    pos = end + 1;
  }
}

void FileSystem::EnsureRemotePath(const char* path) {
  std::string text = path ? ReplaceAll(path, "\\", "/") : std::string();
  size_t dollar = text.find('$');
  if (dollar == std::string::npos) return;
  // The character before the first "$" is used only for the error text; a path that starts with
  // "$" shows "?".
  char letter = dollar > 0 ? text[dollar - 1] : '?';
  auto unreachable = [letter]() {
    return std_error::Error(Format("Drive %c: does not exist", letter), 0, std_error::SEVERITY_ERROR);
  };

  // What follows the share, from its separator on ("/folder/sub/").
  std::string below = dollar + 1 < text.size() ? text.substr(dollar + 1) : std::string();
  std::string root;  // the local directory the share stands for, with "/"
  if (text.compare(0, 2, "//") == 0) {
    size_t hostEnd = text.find('/', 2);
    std::string host = text.substr(2, hostEnd == std::string::npos ? std::string::npos : hostEnd - 2);
    // The host must end before the "$", be named and be this machine; otherwise nothing is
    // created.
    if (hostEnd == std::string::npos || hostEnd > dollar || host.empty() || !IsLocalComputer(host)) throw unreachable();
    root.assign(1, '/');  // (not = "/": a false -Wrestrict in GCC 12)
  } else {
    // For "/mnt/pc/c$/folder/" the root is "/mnt/pc/c$/". It has to be listable already, so a
    // share that is not there is reported, not created as a plain folder.
    root = text.substr(0, dollar + 1) + "/";
    if (!CanList(root)) throw unreachable();
  }
  if (below.empty() || below.front() != '/') return;
  below.erase(0, 1);

  // Every level that ends in a separator; the last part is a file name.
  for (size_t slash = below.find('/'); slash != std::string::npos; slash = below.find('/', slash + 1)) {
    if (slash == 0 || below[slash - 1] == '/') continue;
    MakeLevel(root + below.substr(0, slash));
  }
}

std::string FileSystem::pushd(const char* path) {
  std::string current = pwd();
  if (::chdir(LocalPath(path).c_str()) != 0) ThrowErrno(errno);
  // Remembered only once the change has worked, so a failed pushd leaves no entry for popd to
  // return to.
  stack_.push_back(current);
  return current;
}

void FileSystem::popd() {
  if (stack_.empty()) return;
  // The entry is removed after the change, so a failed popd can be tried again.
  if (::chdir(stack_.back().c_str()) != 0) ThrowErrno(errno);
  stack_.pop_back();
}

}  // namespace bastrel
