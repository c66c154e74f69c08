// The binary archive that every file of the system is read and written with:
// the data file, the alert repository, add-in state.
//
// Layout of the primitives (all little-endian, no padding, no type tags):
//   u8, i16/u16, i32/u32, u64      the value's bytes, least significant first
//   float, double                  the IEEE 754 bytes, least significant first
//   string                         length, then the text's bytes, no terminator:
//     length < 255                   one byte
//     length < 0xFFFE                0xFF, then u16
//     otherwise                      0xFF, 0xFFFF, then u32
//   Texts are written as their UTF-8 bytes. A reader also accepts the wide
//   form: 0xFF, 0xFFFE, then the length in the same scheme and that many
//   UTF-16LE units, which are converted to UTF-8.
//
// A loading archive always knows how many bytes are left (a file is read
// whole), so every length and every record count is checked against the rest
// before anything is allocated: a short or damaged stream ends in an
// ArchiveException, never in a read past the end or a huge allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "system/error.h"

namespace _data {

class ArchiveException : public std_error::Error {
 public:
  // The causes keep the numbers of the archive errors hosts already report.
  enum Cause : int {
    none = 0,
    genericException = 1,
    readOnly = 2,   // a write to a loading archive
    endOfFile = 3,  // the stream ended inside a value
    writeOnly = 4,  // a read from a storing archive
    badIndex = 5,   // a count or length larger than the rest of the stream
    badClass = 6,   // an unknown record type
    badSchema = 7,  // an unknown format version
  };

  explicit ArchiveException(Cause cause, std::string fileName = {});
  // A damage that the cause's own text does not tell.
  ArchiveException(Cause cause, std::string fileName, const char* text);
  Cause GetCause() const { return cause_; }
  // The file the archive was reading or writing; empty for a memory archive.
  const std::string& FileName() const { return fileName_; }

 private:
  Cause cause_;
  std::string fileName_;
};

class Archive {
 public:
  enum Mode { store = 0, load = 1 };

  // A storing archive that collects its bytes in memory.
  Archive();
  // A loading archive over a copy of bytes.
  explicit Archive(std::vector<uint8_t> bytes, std::string fileName = {});
  Archive(const void* data, size_t size);
  // A file archive. Loading reads the whole file at once; storing collects
  // the bytes and Close() replaces the file atomically, so a failed save never
  // leaves a half-written file behind (a new file is made 0600: files of the
  // system hold passwords). Open errors are bastrel::SystemError; a path that
  // names a folder, a FIFO, a device or a socket is refused without reading.
  static Archive OpenFile(const std::string& path, Mode mode);

  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  // A storing file archive that was not closed writes nothing.
  ~Archive();

  bool IsLoading() const { return mode_ == load; }
  bool IsStoring() const { return mode_ == store; }
  const std::string& GetFileName() const { return fileName_; }

  // The format version of the records being read; item loaders may look at
  // it. 0xFFFFFFFF when nobody set one.
  uint32_t GetObjectSchema() const { return schema_; }
  void SetObjectSchema(uint32_t schema) { schema_ = schema; }

  // Storing.
  void Write(const void* data, size_t size);
  void WriteString(std::string_view text);
  Archive& operator<<(uint8_t value);
  Archive& operator<<(int16_t value);
  Archive& operator<<(uint16_t value);
  Archive& operator<<(int32_t value);
  Archive& operator<<(uint32_t value);
  Archive& operator<<(uint64_t value);
  Archive& operator<<(float value);
  Archive& operator<<(double value);
  Archive& operator<<(const std::string& text);
  Archive& operator<<(const char* text);
  // The bytes stored so far.
  const std::vector<uint8_t>& Bytes() const { return buffer_; }
  // Ends a storing file archive by replacing the file with what was stored.
  // Does nothing more for other archives; a second call does nothing.
  void Close();

  // Loading.
  void Read(void* data, size_t size);
  std::string ReadString();
  Archive& operator>>(uint8_t& value);
  Archive& operator>>(int16_t& value);
  Archive& operator>>(uint16_t& value);
  Archive& operator>>(int32_t& value);
  Archive& operator>>(uint32_t& value);
  Archive& operator>>(uint64_t& value);
  Archive& operator>>(float& value);
  Archive& operator>>(double& value);
  Archive& operator>>(std::string& text);
  uint8_t ReadU8();
  uint16_t ReadU16();
  uint32_t ReadU32();
  int32_t ReadI32();
  size_t Remaining() const { return buffer_.size() - position_; }
  // Throws badIndex unless count records of at least recordSize bytes each
  // can still follow. Call it before sizing anything by a count from the file.
  void CheckCount(uint64_t count, size_t recordSize) const;

  // Throws an ArchiveException naming this archive's file.
  [[noreturn]] void Fail(ArchiveException::Cause cause) const;
  // For a stream that must hold one whole document: throws a damaged-file
  // ArchiveException when bytes follow what was read, or (RequireNotBlank)
  // when the stream is nothing but zero bytes.
  void RequireEnd() const;
  void RequireNotBlank() const;

 private:
  Archive(Mode mode, std::vector<uint8_t> bytes, std::string fileName, bool isFile);
  void RequireStoring() const;
  void RequireLoading() const;
  template <class U>
  void WriteLittle(U value);
  template <class U>
  U ReadLittle();
  uint32_t ReadStringLength(bool& wide);

  Mode mode_;
  std::vector<uint8_t> buffer_;
  size_t position_ = 0;
  std::string fileName_;
  bool isFile_ = false;
  bool closed_ = false;
  uint32_t schema_ = 0xFFFFFFFF;
};

}  // namespace _data
