#include "addins/marlock/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <limits>

#include "system/error.h"
#include "system/system_error.h"
#include "system/text.h"

namespace marlock {

namespace {

constexpr size_t kBlockSize = 16000;

[[noreturn]] void Fail(const std::string& text) { throw std_error::Error(text, 0, std_error::SEVERITY_ERROR); }

// The entry's sizes are 32 bits: a larger size shows as the largest, not wrapped.
uint32_t Clamp32(uint64_t size) {
  return size > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                     : static_cast<uint32_t>(size);
}

// The UnRAR codes whose texts users know; libarchive's failures are mapped onto them.
enum RarCode {
  RAR_END_ARCHIVE = 10,
  RAR_NO_MEMORY = 11,
  RAR_BAD_DATA = 12,
  RAR_BAD_ARCHIVE = 13,
  RAR_EOPEN = 15,
  RAR_ECREATE = 16,
  RAR_ECLOSE = 17,
  RAR_EREAD = 18,
  RAR_EWRITE = 19
};

std::string RarOpenText(int code) {
  switch (code) {
    case RAR_NO_MEMORY:
      return "Not enough memory";
    case RAR_BAD_DATA:
      return "Archive header broken";
    case RAR_BAD_ARCHIVE:
      return "File is not RAR archive";
    case RAR_EOPEN:
      return "Cannot open file";
    default:
      return "Unknown error";
  }
}

std::string RarProcessText(int code) {
  switch (code) {
    case 12:
      return "CRC error";
    case 13:
      return "Bad volume";
    case 14:
      return "Unknown archive format";
    case 15:
      return "Volume open error";
    case RAR_ECREATE:
      return "File create error";
    case RAR_ECLOSE:
      return "File close error";
    case RAR_EREAD:
      return "Read error";
    case RAR_EWRITE:
      return "Write error";
    default:
      return "Unknown error";
  }
}

bool Contains(const char* text, const char* part) {
  return text != nullptr && std::string(text).find(part) != std::string::npos;
}

// A failed open or header read of libarchive as an UnRAR open code.
int RarHeaderCode(struct archive* a, bool opening) {
  int err = archive_errno(a);
  if (err == ENOMEM) return RAR_NO_MEMORY;
  if (!opening) return RAR_BAD_DATA;
  if (err == EILSEQ || Contains(archive_error_string(a), "Unrecognized archive format")) return RAR_BAD_ARCHIVE;
  return err > 0 ? RAR_EOPEN : RAR_BAD_ARCHIVE;
}

// A failed data read of libarchive as an UnRAR processing code.
int RarDataCode(struct archive* a) {
  if (archive_errno(a) == ENOMEM) return RAR_NO_MEMORY;
  if (Contains(archive_error_string(a), "CRC")) return RAR_BAD_DATA;
  return RAR_EREAD;
}

std::string ZipErrorText(int code) {
  switch (code) {
    case UNZ_END_OF_LIST_OF_FILE:
      return "End of list of files";
    case UNZ_PARAMERROR:
      return "Parameter error";
    case UNZ_BADZIPFILE:
      return "Bad zip file";
    case UNZ_INTERNALERROR:
      return "Internal error";
    case UNZ_CRCERROR:
      return "CRC error";
    default:
      if (code >= Z_VERSION_ERROR && code <= Z_NEED_DICT) return zError(code);
      return bastrel::Format("Unknown zip error %d", code);
  }
}

std::string EntryName(struct archive_entry* e) {
  const char* name = archive_entry_pathname_utf8(e);
  if (name == nullptr) name = archive_entry_pathname(e);
  return name != nullptr ? name : std::string();
}

// The destination is the caller's file, never a name from the archive. A
// planted symbolic link is refused rather than followed; the member may be private.
int CreateDestination(const std::string& destination) {
  return ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// 0 or the errno of the failed write; a short write counts as no space left.
int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

// Linux keeps no settable creation time: the last write time alone is set.
// Any failure is ignored, as the member's bytes are what matters.
void SetDestinationTime(const std::string& destination, uint32_t dosTime) {
  int64_t t = TimeFromDosTime(dosTime);
  if (t < 0) return;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(t);
  times[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, destination.c_str(), times, 0);
}

// One UTF-8 code point from s at i, or -1 when the bytes are not UTF-8.
long DecodeUtf8(const std::string& s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || i + extra >= s.size()) return -1;
  long cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (d & 0x3F);
  }
  i += extra + 1;
  return cp;
}

locale_t Utf8Locale() {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

// libarchive gives no packed sizes and does not check the CRC of stored data,
// so the block headers are walked here for the packed size, the unpacked size
// (to tell that the walk and libarchive saw the same member), the data CRC and,
// in RAR 4, the DOS time as stored. An empty answer means "unknown" (damage,
// self-extractors, other formats).
struct RarFileHeader {
  uint64_t packed;
  uint64_t unpacked;
  bool hasCrc;
  uint32_t crc;
  bool hasDosTime;
  uint32_t dosTime;
};

uint64_t LittleEndian(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = (v << 8) | p[k];
  return v;
}

// RAR 4, after the marker "Rar!\x1A\x07\x00": blocks of HEAD_CRC(2)
// HEAD_TYPE(1) HEAD_FLAGS(2) HEAD_SIZE(2) [ADD_SIZE(4) when flags & 0x8000];
// a file block (type 0x74) continues PACK_SIZE(4) UNP_SIZE(4) HOST_OS(1)
// FILE_CRC(4) FTIME(4) UNP_VER(1) METHOD(1) NAME_SIZE(2) ATTR(4)
// [HIGH_PACK_SIZE(4) HIGH_UNP_SIZE(4) when flags & 0x100] FILE_NAME, and its
// data follows the header. Type 0x7B ends the archive. Little-endian.
bool WalkRar4(FILE* f, std::vector<RarFileHeader>& files) {
  uint64_t pos = 7;
  for (;;) {
    unsigned char h[40] = {};
    if (fseeko(f, static_cast<off_t>(pos), SEEK_SET) != 0) return false;
    size_t got = std::fread(h, 1, sizeof h, f);
    if (got < 7) return true;
    unsigned type = h[2];
    unsigned flags = static_cast<unsigned>(LittleEndian(h + 3, 2));
    uint64_t size = LittleEndian(h + 5, 2);
    if (size < 7) return false;
    uint64_t add = 0;
    if (type == 0x74) {
      bool large = (flags & 0x100) != 0;
      if (got < (large ? 40u : 32u) || size < (large ? 40u : 32u)) return false;
      add = LittleEndian(h + 7, 4) | (large ? LittleEndian(h + 32, 4) << 32 : 0);
      uint64_t unpacked = LittleEndian(h + 11, 4) | (large ? LittleEndian(h + 36, 4) << 32 : 0);
      files.push_back({add, unpacked, true, static_cast<uint32_t>(LittleEndian(h + 16, 4)), true,
                       static_cast<uint32_t>(LittleEndian(h + 20, 4))});
    } else if (type == 0x7B) {
      return true;
    } else if ((flags & 0x8000) != 0) {
      if (got < 11) return false;
      add = LittleEndian(h + 7, 4);
    }
    if (add > UINT64_MAX - pos - size) return false;
    pos += size + add;
  }
}

// A RAR 5 variable-length integer: 7 bits a byte, low first, high bit = more.
bool ReadVint(const unsigned char* p, size_t size, size_t& at, uint64_t& value) {
  value = 0;
  for (int shift = 0; at < size && shift < 64; shift += 7) {
    unsigned char b = p[at++];
    value |= static_cast<uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

// RAR 5, after the marker "Rar!\x1A\x07\x01\x00": headers of CRC32(4)
// HEAD_SIZE(vint, from the type on) HEAD_TYPE(vint) HEAD_FLAGS(vint)
// [EXTRA_SIZE(vint) when flags & 1] [DATA_SIZE(vint) when flags & 2]; the data
// area follows the header. Type 2 is a file, type 5 ends the archive. A file
// header's fields begin FILE_FLAGS(vint) UNP_SIZE(vint) ATTRIBUTES(vint)
// [MTIME(4) when file flags & 2] [DATA_CRC32(4) when file flags & 4].
bool WalkRar5(FILE* f, std::vector<RarFileHeader>& files) {
  uint64_t pos = 8;
  for (;;) {
    unsigned char h[128] = {};
    if (fseeko(f, static_cast<off_t>(pos), SEEK_SET) != 0) return false;
    size_t got = std::fread(h, 1, sizeof h, f);
    if (got == 0) return true;
    size_t at = 4;
    uint64_t size = 0, type = 0, flags = 0, extra = 0, data = 0;
    if (!ReadVint(h, got, at, size)) return false;
    uint64_t headerStart = pos + at;
    if (!ReadVint(h, got, at, type) || !ReadVint(h, got, at, flags)) return false;
    if ((flags & 1) != 0 && !ReadVint(h, got, at, extra)) return false;
    if ((flags & 2) != 0 && !ReadVint(h, got, at, data)) return false;
    if (size == 0 || size > (1u << 21)) return false;  // headers are at most 2 MB
    if (type == 2) {
      uint64_t fileFlags = 0, unpacked = 0, attributes = 0;
      if (!ReadVint(h, got, at, fileFlags) || !ReadVint(h, got, at, unpacked) || !ReadVint(h, got, at, attributes))
        return false;
      if ((fileFlags & 2) != 0) at += 4;
      bool hasCrc = (fileFlags & 4) != 0 && at + 4 <= got;
      files.push_back({data, unpacked, hasCrc, hasCrc ? static_cast<uint32_t>(LittleEndian(h + at, 4)) : 0u, false, 0});
    }
    if (type == 5) return true;
    if (data > UINT64_MAX - headerStart - size) return false;
    pos = headerStart + size + data;
  }
}

std::vector<RarFileHeader> WalkRar(const std::string& path) {
  std::vector<RarFileHeader> files;
  FILE* f = std::fopen(path.c_str(), "rbe");
  if (f == nullptr) return files;
  unsigned char mark[8] = {};
  bool ok = false;
  if (std::fread(mark, 1, 8, f) == 8 && std::memcmp(mark, "Rar!\x1A\x07", 6) == 0) {
    if (mark[6] == 0x00)
      ok = WalkRar4(f, files);
    else if (mark[6] == 0x01 && mark[7] == 0x00)
      ok = WalkRar5(f, files);
  }
  std::fclose(f);
  if (!ok) files.clear();
  return files;
}

}  // namespace

bool ArchiveNameEquals(const std::string& a, const std::string& b) {
  locale_t loc = Utf8Locale();
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    long ca = DecodeUtf8(a, i);
    long cb = DecodeUtf8(b, j);
    if (ca < 0 || cb < 0 || loc == static_cast<locale_t>(nullptr)) return bastrel::EqualsNoCase(a, b);
    if (ca != cb && towlower_l(static_cast<wint_t>(ca), loc) != towlower_l(static_cast<wint_t>(cb), loc)) return false;
  }
  return i == a.size() && j == b.size();
}

uint32_t DosTimeFromTime(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  if (localtime_r(&tt, &tm) == nullptr || tm.tm_year < 80) return (1u << 21) | (1u << 16);  // 1980-01-01 00:00
  if (tm.tm_year > 80 + 127) tm.tm_year = 80 + 127;
  uint32_t date = static_cast<uint32_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  uint32_t time = static_cast<uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return (date << 16) | time;
}

int64_t TimeFromDosTime(uint32_t dosTime) {
  uint32_t date = dosTime >> 16;
  uint32_t time = dosTime & 0xFFFF;
  struct tm tm {};
  tm.tm_sec = static_cast<int>((time & 0x1F) * 2);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
  tm.tm_hour = static_cast<int>((time >> 11) & 0x1F);
  tm.tm_mday = static_cast<int>(date & 0x1F);
  tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  tm.tm_year = static_cast<int>(date >> 9) + 80;
  tm.tm_isdst = -1;
  if (tm.tm_mday < 1 || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59)
    return -1;
  time_t t = mktime(&tm);
  return t == static_cast<time_t>(-1) ? -1 : static_cast<int64_t>(t);
}

// ---- RAR ----

RarArchive::~RarArchive() { close(); }

void RarArchive::open(const std::string& path, int /*mode*/, const std::string& password) {
  close();
  path_ = path;
  password_ = password;
  handle_ = archive_read_new();
  if (handle_ == nullptr) Fail(RarOpenText(RAR_NO_MEMORY));
  archive_read_support_format_rar(handle_);
  archive_read_support_format_rar5(handle_);
  // libarchive cannot decrypt RAR data; encrypted members are refused on extraction.
  if (!password.empty()) archive_read_add_passphrase(handle_, password.c_str());
  if (archive_read_open_filename(handle_, path.c_str(), 16384) != ARCHIVE_OK) {
    std::string text = RarOpenText(RarHeaderCode(handle_, true));
    close();
    Fail(text);
  }
}

void RarArchive::close() {
  if (handle_ != nullptr) {
    archive_read_free(handle_);
    handle_ = nullptr;
  }
  read_ = false;
}

// Headers are read forward only: a second list or extract starts over.
void RarArchive::Rewind() {
  if (handle_ == nullptr) Fail(RarOpenText(RAR_EOPEN));
  if (read_) {
    std::string path = path_;
    std::string password = password_;
    open(path, ARCHIVE_LIST, password);
  }
  read_ = true;
}

void RarArchive::list(ArchiveEntries& entries) {
  Rewind();
  ArchiveEntries found;
  for (;;) {
    struct archive_entry* e = nullptr;
    int r = archive_read_next_header(handle_, &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) Fail(RarOpenText(RarHeaderCode(handle_, false)));
    ArchiveEntry entry;
    entry.name = EntryName(e);
    entry.unpackedSize = archive_entry_size_is_set(e) && archive_entry_size(e) > 0
                             ? Clamp32(static_cast<uint64_t>(archive_entry_size(e)))
                             : 0;
    entry.time = DosTimeFromTime(archive_entry_mtime(e));
    found.push_back(entry);
    if (archive_read_data_skip(handle_) < ARCHIVE_WARN) Fail(RarProcessText(RarDataCode(handle_)));
  }
  // Matched by position, and only when the walk saw the same members.
  std::vector<RarFileHeader> files = WalkRar(path_);
  bool same = files.size() == found.size();
  for (size_t i = 0; same && i < files.size(); ++i) same = Clamp32(files[i].unpacked) == found[i].unpackedSize;
  if (same) {
    for (size_t i = 0; i < files.size(); ++i) {
      found[i].packedSize = Clamp32(files[i].packed);
      if (files[i].hasDosTime) found[i].time = files[i].dosTime;
    }
  }
  entries.insert(entries.end(), found.begin(), found.end());
}

void RarArchive::extract(const std::string& member, const std::string& destination) {
  if (member.empty()) Fail("Invalid file name");
  Rewind();
  std::vector<RarFileHeader> files = WalkRar(path_);
  for (size_t index = 0;; ++index) {
    struct archive_entry* e = nullptr;
    int r = archive_read_next_header(handle_, &e);
    if (r == ARCHIVE_EOF) Fail("File not found");
    if (r < ARCHIVE_WARN) {
      int code = RarHeaderCode(handle_, false);
      Fail(code == RAR_BAD_DATA ? std::string("File header broken") : RarOpenText(code));
    }
    if (!ArchiveNameEquals(EntryName(e), member)) {
      if (archive_read_data_skip(handle_) < ARCHIVE_WARN) Fail(RarProcessText(RarDataCode(handle_)));
      continue;
    }
    // A directory has no bytes to test.
    if (archive_entry_filetype(e) == AE_IFDIR) Fail("Invalid file name");
    // libarchive would hand back the encrypted bytes as if they were the member's.
    if (archive_entry_is_data_encrypted(e)) Fail("Password required");
    const RarFileHeader* header = index < files.size() && files[index].hasCrc && archive_entry_size_is_set(e) &&
                                          static_cast<int64_t>(files[index].unpacked) == archive_entry_size(e)
                                      ? &files[index]
                                      : nullptr;
    uLong crc = crc32(0, nullptr, 0);
    uint32_t dosTime = DosTimeFromTime(archive_entry_mtime(e));
    int fd = CreateDestination(destination);
    if (fd < 0) Fail(RarProcessText(RAR_ECREATE));
    std::vector<char> buffer(kBlockSize);
    for (;;) {
      la_ssize_t n = archive_read_data(handle_, buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) {
        std::string text = Contains(archive_error_string(handle_), "ncrypt") ? std::string("Password required")
                                                                             : RarProcessText(RarDataCode(handle_));
        ::close(fd);
        Fail(text);
      }
      crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
      if (WriteAll(fd, buffer.data(), static_cast<size_t>(n)) != 0) {
        ::close(fd);
        Fail(RarProcessText(RAR_EWRITE));
      }
    }
    if (::close(fd) != 0) Fail(RarProcessText(RAR_ECLOSE));
    if (header != nullptr && static_cast<uint32_t>(crc) != header->crc) Fail(RarProcessText(RAR_BAD_DATA));
    SetDestinationTime(destination, dosTime);
    return;
  }
}

// ---- ZIP ----

namespace {

struct ZipMember {
  std::string name;
  unz_file_info64 info;
};

// The current member with its whole name (no fixed name buffer to cut it).
int ReadCurrent(unzFile zip, ZipMember& member) {
  int r = unzGetCurrentFileInfo64(zip, &member.info, nullptr, 0, nullptr, 0, nullptr, 0);
  if (r != UNZ_OK) return r;
  std::vector<char> name(member.info.size_filename + 1);
  r = unzGetCurrentFileInfo64(zip, &member.info, name.data(), name.size(), nullptr, 0, nullptr, 0);
  if (r == UNZ_OK) member.name.assign(name.data(), member.info.size_filename);
  return r;
}

void ZipCheck(int r) {
  if (r != UNZ_OK) Fail(ZipErrorText(r));
}

}  // namespace

ZipArchive::~ZipArchive() { close(); }

void ZipArchive::open(const std::string& path, int /*mode*/, const std::string& password) {
  close();
  handle_ = unzOpen64(path.c_str());
  if (handle_ == nullptr) Fail("Cannot open archive file\n");
  path_ = path;
  password_ = password;
}

void ZipArchive::close() {
  if (handle_ != nullptr) {
    unzClose(handle_);
    handle_ = nullptr;
  }
}

void ZipArchive::list(ArchiveEntries& entries) {
  if (handle_ == nullptr) Fail("Cannot open archive file\n");
  unz_global_info64 global;
  ZipCheck(unzGetGlobalInfo64(handle_, &global));
  if (global.number_entry > 0) ZipCheck(unzGoToFirstFile(handle_));
  ArchiveEntries found;
  for (uint64_t i = 0; i < global.number_entry; ++i) {
    ZipMember m;
    ZipCheck(ReadCurrent(handle_, m));
    if ((m.info.external_fa & 0x10) == 0)
      found.push_back({m.name, static_cast<uint32_t>(m.info.dosDate), Clamp32(m.info.uncompressed_size),
                       Clamp32(m.info.compressed_size)});
    if (i + 1 < global.number_entry) ZipCheck(unzGoToNextFile(handle_));
  }
  entries.insert(entries.end(), found.begin(), found.end());
}

void ZipArchive::extract(const std::string& member, const std::string& destination) {
  if (member.empty()) Fail("Invalid file name");
  if (handle_ == nullptr) Fail("Cannot open archive file\n");
  unz_global_info64 global;
  ZipCheck(unzGetGlobalInfo64(handle_, &global));
  ZipMember m;
  uint64_t index = 0;
  int r = unzGoToFirstFile(handle_);
  for (;; ++index) {
    if (r == UNZ_END_OF_LIST_OF_FILE) Fail("File not found");
    ZipCheck(r);
    ZipCheck(ReadCurrent(handle_, m));
    if (ArchiveNameEquals(m.name, member)) break;
    r = unzGoToNextFile(handle_);
  }
  uint32_t dosTime = static_cast<uint32_t>(m.info.dosDate);

  // Debian's minizip decrypts nothing (it refuses any password, and reads a
  // stored encrypted member as ciphertext without an error): encrypted members
  // go through libarchive, which does.
  if ((m.info.flag & 1) != 0) {
    if (password_.empty()) Fail("Password required");
    ExtractEncrypted(m.name, index, dosTime, destination);
    return;
  }

  int fd = CreateDestination(destination);
  if (fd < 0) throw bastrel::SystemError::FromErrno(errno);
  r = unzOpenCurrentFile(handle_);
  if (r != UNZ_OK) {
    ::close(fd);
    Fail(ZipErrorText(r));
  }
  std::vector<char> buffer(kBlockSize);
  for (;;) {
    int n = unzReadCurrentFile(handle_, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n == 0) break;
    if (n < 0) {
      unzCloseCurrentFile(handle_);
      ::close(fd);
      Fail(ZipErrorText(n));
    }
    if (int err = WriteAll(fd, buffer.data(), static_cast<size_t>(n)); err != 0) {
      unzCloseCurrentFile(handle_);
      ::close(fd);
      throw bastrel::SystemError::FromErrno(err);
    }
  }
  // The CRC is only compared here; damaged data must not pass as the member.
  r = unzCloseCurrentFile(handle_);
  if (::close(fd) != 0) throw bastrel::SystemError::FromErrno(errno);
  ZipCheck(r);
  SetDestinationTime(destination, dosTime);
}

void ZipArchive::ExtractEncrypted(const std::string& name, uint64_t index, uint32_t dosTime,
                                  const std::string& destination) {
  struct Reader {
    struct archive* a = nullptr;
    ~Reader() {
      if (a != nullptr) archive_read_free(a);
    }
  } reader;
  auto failText = [&reader]() {
    const char* text = archive_error_string(reader.a);
    if (Contains(text, "assphrase")) return std::string("Password required");
    // ZipCrypto checks a password against one byte of its header: one wrong
    // password in 256 passes that check and decrypts to garbage, which only
    // the CRC then catches. For an encrypted member that is a wrong password.
    if (Contains(text, "bad CRC")) return std::string("Password required");
    return std::string(text != nullptr ? text : "Unknown error");
  };
  // The seekable reader takes the members from the central directory, but in
  // the order of their data: the member is found by its name, and by minizip's
  // index only when libarchive gives the name differently.
  struct archive_entry* e = nullptr;
  for (int pass = 0; e == nullptr && pass < 2; ++pass) {
    if (reader.a != nullptr) archive_read_free(reader.a);
    reader.a = archive_read_new();
    if (reader.a == nullptr) Fail(RarOpenText(RAR_NO_MEMORY));
    archive_read_support_format_zip_seekable(reader.a);
    archive_read_add_passphrase(reader.a, password_.c_str());
    if (archive_read_open_filename(reader.a, path_.c_str(), 16384) != ARCHIVE_OK) Fail(failText());
    for (uint64_t i = 0;; ++i) {
      struct archive_entry* next = nullptr;
      int r = archive_read_next_header(reader.a, &next);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) Fail(failText());
      if (pass == 0 ? EntryName(next) == name : i == index) {
        e = next;
        break;
      }
    }
  }
  if (e == nullptr) Fail("File not found");
  struct archive* a = reader.a;
  int fd = CreateDestination(destination);
  if (fd < 0) throw bastrel::SystemError::FromErrno(errno);
  std::vector<char> buffer(kBlockSize);
  for (;;) {
    la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      std::string text = failText();
      ::close(fd);
      Fail(text);
    }
    if (int err = WriteAll(fd, buffer.data(), static_cast<size_t>(n)); err != 0) {
      ::close(fd);
      throw bastrel::SystemError::FromErrno(err);
    }
  }
  if (::close(fd) != 0) throw bastrel::SystemError::FromErrno(errno);
  SetDestinationTime(destination, dosTime);
}

// ---- opening ----

std::unique_ptr<Archive> OpenArchive(const std::string& path, int mode, const std::string& password) {
  std::string remembered;
  try {
    auto rar = std::make_unique<RarArchive>();
    rar->open(path, mode, password);
    return rar;
  } catch (const std_error::Error& e) {
    remembered = e.Message();
  }
  try {
    auto zip = std::make_unique<ZipArchive>();
    zip->open(path, mode, password);
    return zip;
  } catch (const std_error::Error& e) {
    remembered = e.Message();
  }
  Fail(remembered.empty() ? std::string("Can not open archive file") : remembered);
}

}  // namespace marlock
