// Where the monitor's instances find each other: one private folder per user.
#pragma once

#include <sys/un.h>

#include <string>

namespace ipc {

// $XDG_RUNTIME_DIR/corvane, made on first use. Without a runtime folder (the
// variable unset or not absolute) it is /tmp/corvane-<uid>: the name must be
// fixed for instances to meet, and /tmp's sticky bit keeps other users from
// moving a folder of ours away. Either way the folder is accepted only when
// it is a real folder (no link), owned by us, with no access for anybody else;
// a name somebody else holds is refused rather than shared. Since anybody can
// take that name in /tmp before us, a refused /tmp name falls back to
// corvane/runtime-<host> in the user's cache folder ($XDG_CACHE_HOME, else
// ~/.cache), checked the same way, where every start of the user finds it
// again; the log says why. Throws bastrel::SystemError.
std::string RuntimeFolder();

// Where RuntimeFolder looks, for the tests: the runtime folder (empty:
// none), the shared temporary folder and the user's cache folder.
struct RuntimePlaces {
  std::string runtime;
  std::string temporary = "/tmp";
  std::string cache;
};
std::string RuntimeFolder(const RuntimePlaces& places);

// Makes folder (one level) unless it exists, and checks it as above.
void EnsurePrivateFolder(const std::string& folder);

// The socket address of a path; throws when it does not fit.
sockaddr_un SocketAddress(const std::string& path);

// Sets the last error to err with a text that names what failed, and throws
// it as a bastrel::SystemError.
[[noreturn]] void ThrowErrno(int err, const std::string& what);

}  // namespace ipc
