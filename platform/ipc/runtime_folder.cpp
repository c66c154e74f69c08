/*
 * Picks the folder in which a user's processes meet, and makes sure that it is private before
 * handing it out. The environment supplies the candidate places; a configured runtime folder is
 * final, while a refused name in the shared temporary folder leads on to the cache folder.
 * Failures go through one helper that records the error and throws, and socket paths are turned
 * into addresses here too.
 */
#include "runtime_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/logger/logger_manager.h"
#include "system/last_error.h"
#include "system/system_error.h"

namespace ipc {

void ThrowErrno(int err, const std::string& what) {
  // The exception is built without arguments, so code and text must be stored before it is thrown.
  bastrel::SetLastErrorText(bastrel::Win32FromErrno(err), what + ": " + std::strerror(err));
  throw bastrel::SystemError();
}

void EnsurePrivateFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) ThrowErrno(errno, "cannot make " + folder);
  // Checked through a descriptor of the folder itself, so that a link put in
  // its place cannot pass the test.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) ThrowErrno(errno, "cannot open " + folder);
  struct stat st {};
  const int rc = ::fstat(fd, &st);
  const int err = errno;
  ::close(fd);
  if (rc != 0) ThrowErrno(err, "cannot read " + folder);
  if (st.st_uid != ::geteuid()) ThrowErrno(EPERM, folder + " belongs to another user");
  // Any group or other bit refuses the folder: 0750 & 077 leaves 050, while 0700 leaves 0.
  if ((st.st_mode & 077) != 0) ThrowErrno(EPERM, folder + " is open to other users");
}

namespace {

// Makes folder and the folders above it that are missing, each for us alone.
void MakeFolders(const std::string& folder) {
  // The search starts at 1 to skip the leading slash. "/a/b" makes "/a", then finds no further
  // slash, so substr takes the whole path and the loop ends after "/a/b".
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) ThrowErrno(errno, "cannot make " + part);
    if (slash == std::string::npos) return;
  }
}

std::string HostName() {
  char name[256] = {};
  // The last byte stays zero, so a name cut off at the buffer's end is still terminated.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  std::string host(name);
  for (char& c : host)
    if (c == '/') c = '_';
  return host;
}

std::string CacheHome() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return cache;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache";
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return std::string(found->pw_dir) + "/.cache";
  // Empty means that there is no cache folder, and RuntimeFolder then rethrows the refusal instead
  // of falling back.
  return std::string();
}

}  // namespace

std::string RuntimeFolder(const RuntimePlaces& places) {
  if (!places.runtime.empty()) {
    const std::string folder = places.runtime + "/corvane";
    EnsurePrivateFolder(folder);
    return folder;
  }
  const std::string shared = places.temporary + "/corvane-" + std::to_string(::geteuid());
  try {
    EnsurePrivateFolder(shared);
    return shared;
  } catch (const bastrel::SystemError& refused) {
    const std::string why = refused.Message();
    if (places.cache.empty()) throw;
    // The host name keeps machines that share one home folder from using the same runtime folder.
    const std::string folder = places.cache + "/corvane/runtime-" + HostName();
    MakeFolders(folder);
    EnsurePrivateFolder(folder);
    // Logged only once the fallback has passed its own check; if that fails, its error is thrown
    // instead.
    Logger::LogEvent('G', "PROGRAM", std_error::SEVERITY_WARNING, static_cast<int32_t>(refused.Code()),
                     why + "; instances of the monitor meet in " + folder + " instead.", 0, 0);
    return folder;
  }
}

std::string RuntimeFolder() {
  RuntimePlaces places;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') places.runtime = runtime;
  places.cache = CacheHome();
  return RuntimeFolder(places);
}

sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero must fit as well, so a path exactly as long as sun_path is refused.
  if (path.size() >= sizeof address.sun_path) ThrowErrno(ENAMETOOLONG, "socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

}  // namespace ipc
