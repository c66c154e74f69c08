// Reading a whole file that a user or another program named. Only a regular
// file is read: a FIFO or a device could keep the reader waiting for ever
// (or act on the open), a folder has no bytes. The caller states how much it
// reads at most, so that a huge or growing file is refused rather than held.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace bastrel {

// What kind of file a mode names, for a message: "a folder", "a FIFO",
// "a character device", "a block device", "a socket" or "not a regular file".
const char* FileKindText(mode_t mode);

// Throws the SystemError that refuses what is no regular file (above).
[[noreturn]] void RefuseFileKind(const std::string& path, mode_t mode);

// The bytes of the regular file at path, at most limit of them. The open
// never waits (a FIFO is refused whether a writer is there or not). Throws
// SystemError, whose text names the file: the open's or the read's own
// error after "\"<path>\" cannot be read"; for what is no regular file,
// "\"<path>\" is a FIFO, not a file that can be read"; for a file above the
// limit (before a byte is read, or when it grows while read), "\"<path>\"
// holds <n> bytes, more than the <limit> that are read".
std::string ReadRegularFile(const std::string& path, uint64_t limit);

}  // namespace bastrel
