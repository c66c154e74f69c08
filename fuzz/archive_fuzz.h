// An archive a file check looks into: it opens or is refused with the texts
// users see, lists its members, and each member extracts (or is refused)
// into a file of the run's own folder, never to a path the archive names.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "addins/marlock/archive.h"
#include "memory_file.h"
#include "require.h"
#include "system/error.h"

// Encrypted members open with this one; seeds use it.
inline constexpr const char* kFuzzArchivePassword = "secret";

inline void FuzzArchive(marlock::Archive& archive, const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  const std::string destination = RunFolder() + "/member";
  try {
    archive.open(file.Path(), marlock::ARCHIVE_EXTRACT, kFuzzArchivePassword);
    marlock::ArchiveEntries entries;
    archive.list(entries);
    int tried = 0;
    for (const auto& entry : entries) {
      if (++tried > 16) break;
      try {
        archive.extract(entry.name, destination);
        struct stat info {};
        // The member went where it was asked to, as a plain file.
        FUZZ_REQUIRE(::stat(destination.c_str(), &info) == 0 && S_ISREG(info.st_mode));
      } catch (const std_error::Error&) {
      }
      ::unlink(destination.c_str());
    }
    archive.close();
  } catch (const std_error::Error&) {
  }
}
