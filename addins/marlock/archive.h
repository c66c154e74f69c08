// Read access to RAR and ZIP archives: list the members, extract one member.
//
// RAR archives are read through libarchive, ZIP archives through minizip
// (libarchive again for encrypted ZIP members, which Debian's minizip cannot
// decrypt). Failures are std_error::Error with the texts users see, or
// bastrel::SystemError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct archive;

namespace marlock {

struct ArchiveEntry {
  std::string name;           // as stored in the archive
  uint32_t time = 0;          // MS-DOS date in the high 16 bits, MS-DOS time in the low 16 bits
  uint32_t unpackedSize = 0;  // sizes above 4 GiB show as 0xFFFFFFFF
  uint32_t packedSize = 0;
};

using ArchiveEntries = std::vector<ArchiveEntry>;

enum ArchiveMode : int { ARCHIVE_LIST = 0, ARCHIVE_EXTRACT = 1 };

class Archive {
 public:
  virtual ~Archive() = default;
  virtual void open(const std::string& path, int mode, const std::string& password) = 0;
  virtual void close() = 0;
  // Appends every member, in archive order.
  virtual void list(ArchiveEntries& entries) = 0;
  // Writes the member (name compared without letter case) to the destination
  // file, replacing it, and gives the file the member's time. Nothing is ever
  // written to a path taken from the archive.
  virtual void extract(const std::string& member, const std::string& destination) = 0;
};

class RarArchive : public Archive {
 public:
  ~RarArchive() override;
  void open(const std::string& path, int mode, const std::string& password) override;
  void close() override;
  void list(ArchiveEntries& entries) override;
  void extract(const std::string& member, const std::string& destination) override;

 private:
  void Rewind();

  struct archive* handle_ = nullptr;
  std::string path_;
  std::string password_;
  bool read_ = false;  // headers were read; reading is forward only
};

class ZipArchive : public Archive {
 public:
  ~ZipArchive() override;
  void open(const std::string& path, int mode, const std::string& password) override;
  void close() override;
  void list(ArchiveEntries& entries) override;
  void extract(const std::string& member, const std::string& destination) override;

 private:
  void ExtractEncrypted(const std::string& name, uint64_t index, uint32_t dosTime, const std::string& destination);

  void* handle_ = nullptr;  // unzFile
  std::string path_;
  std::string password_;
};

// Tries RAR, then ZIP. Throws the text of the last failed attempt.
std::unique_ptr<Archive> OpenArchive(const std::string& path, int mode, const std::string& password);

// Letters compared without case, UTF-8 aware; bytes that are not UTF-8 fold ASCII only.
bool ArchiveNameEquals(const std::string& a, const std::string& b);

// The local-time DOS date/time packing of a time_t, and back (-1 when invalid).
uint32_t DosTimeFromTime(int64_t t);
int64_t TimeFromDosTime(uint32_t dosTime);

}  // namespace marlock
