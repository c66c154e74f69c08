#include "runtime_folder.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "system/last_error.h"
#include "system/system_error.h"

namespace ipc {

void ThrowErrno(int err, const std::string& what) {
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
  if ((st.st_mode & 077) != 0) ThrowErrno(EPERM, folder + " is open to other users");
}

std::string RuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder;
  if (runtime != nullptr && runtime[0] == '/')
    folder = std::string(runtime) + "/corvane";
  else
    folder = "/tmp/corvane-" + std::to_string(::geteuid());
  EnsurePrivateFolder(folder);
  return folder;
}

sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) ThrowErrno(ENAMETOOLONG, "socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

}  // namespace ipc
