// The Marlock module: the file check object, its class factory, and the
// module's entry points. Nothing here lets a C++ exception out.
#include "addins/marlock/marlock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "addins/common/addin_skeleton.h"
#include "addins/marlock/archive.h"
#include "system/error.h"
#include "system/system_error.h"
#include "system/text.h"

namespace {

using addin::Text;

// The target text's buffer, terminator included, in UTF-16 units.
constexpr size_t kTargetTextUnits = 992;

// ---- the file check ----

struct Settings {
  Text path;
  Text archivePassword;
  Text archivePath;
  bool changeAttributes = false;  // kept in the stream only
  bool changeLastWriteTime = false;
  bool checkChecksum = false;
  bool checkFileInArchive = false;
  bool failIfNotExist = true;
  bool checkContent = false;
  int32_t contantTerm = termFailIfContainAny;
  Text contantStrings;

  void Write(addin::StreamWriter& out) const {
    out.Text(path);
    out.Text(archivePassword);
    out.Text(archivePath);
    for (const bool flag :
         {changeAttributes, changeLastWriteTime, checkChecksum, checkFileInArchive, failIfNotExist, checkContent})
      out.Flag(addin::Flag(flag));
    out.Int(contantTerm);
    out.Text(contantStrings);
  }
  void Read(addin::StreamReader& in) {
    path = in.Text();
    archivePassword = in.Text();
    archivePath = in.Text();
    for (bool* flag :
         {&changeAttributes, &changeLastWriteTime, &checkChecksum, &checkFileInArchive, &failIfNotExist, &checkContent})
      *flag = in.Flag() != VARIANT_FALSE;
    contantTerm = in.Int();
    contantStrings = in.Text();
  }
};

struct Baseline {
  uint64_t lastWriteTime = 0;  // 100 ns ticks since 1601, as the monitor keeps file times
  std::string checksum;
  std::vector<std::string> strings;
};

[[noreturn]] void Fail(const std::string& text) { throw std_error::Error(text, 0, std_error::SEVERITY_ERROR); }

// A file descriptor that closes itself.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A temporary file of our own, removed when the check or the baseline ends.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  // A fresh, reserved file: two checks extracting at the same moment never
  // share a name.
  void Create() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/CVChckFileXXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw bastrel::SystemError::FromErrno(errno);
    ::close(fd);
    name_ = pattern;
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// The file to test, opened for reading: the file itself, or the archive
// member extracted to a temporary file.
struct Target {
  TempFile temp;
  std::string name;
  Fd fd;
  int openError = 0;
};

void OpenTarget(const Settings& s, Target& target) {
  target.name = s.path.value_or("");
  if (s.checkFileInArchive) {
    std::unique_ptr<marlock::Archive> archive =
        marlock::OpenArchive(target.name, marlock::ARCHIVE_EXTRACT, s.archivePassword.value_or(""));
    target.temp.Create();
    archive->extract(s.archivePath.value_or(""), target.temp.name());
    archive.reset();
    target.name = target.temp.name();
  }
  const int fd = ::open(target.name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    target.openError = errno;
    return;
  }
  target.fd.reset(fd);
  struct stat st {};
  // A folder is no file to test: it does not open, as elsewhere.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    target.fd.reset(-1);
    target.openError = EISDIR;
  }
}

uint64_t LastWriteTime(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw bastrel::SystemError::FromErrno(errno);
  constexpr uint64_t kEpochDifference = 11644473600ull;  // seconds from 1601 to 1970
  return (static_cast<uint64_t>(st.st_mtim.tv_sec) + kEpochDifference) * 10000000ull +
         static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
}

std::string Md5Text(int fd) {
  if (::lseek(fd, 0, SEEK_SET) < 0) throw bastrel::SystemError::FromErrno(errno);
  CryptoPP::Weak::MD5 md5;
  unsigned char block[1000];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    // A failed read would checksum only a part of the file and report it
    // as changed: it is an error of its own.
    if (n < 0) throw bastrel::SystemError::FromErrno(errno);
    if (n == 0) break;
    md5.Update(block, static_cast<size_t>(n));
  }
  unsigned char digest[CryptoPP::Weak::MD5::DIGESTSIZE];
  md5.Final(digest);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : digest) {
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 0x0F]);
  }
  return text;
}

std::vector<std::string> ContentStrings(const Text& text) {
  std::vector<std::string> strings;
  if (!text) return strings;
  size_t start = 0;
  for (;;) {
    const size_t end = text->find('\n', start);
    std::string piece = bastrel::Trim(
        std::string_view(*text).substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (!piece.empty()) strings.push_back(std::move(piece));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return strings;
}

// The content test over the file read as text; an empty result passes. Each
// choice does what the page's label says ("Fail if file <choice> following
// strings"), a string counting as present when it stands anywhere in the
// file. The stored numbers keep their labels: 2 is "does not contain any of
// the", 3 "does not contain all of the" (the test once read them the other
// way round, and line by line).
std::string ContentFailure(const std::string& name, const std::vector<std::string>& strings, int32_t term) {
  if (strings.empty()) return {};
  FILE* file = std::fopen(name.c_str(), "r");
  if (!file) throw bastrel::SystemError::FromErrno(errno);
  std::unique_ptr<FILE, int (*)(FILE*)> closer(file, &std::fclose);
  size_t longest = 0;
  for (const std::string& s : strings) longest = std::max(longest, s.size());
  std::vector<bool> found(strings.size(), false);
  size_t present = 0;
  // A line longer than the buffer comes in pieces: the end of one piece is
  // kept in front of the next, so that a string the cut goes through is found.
  std::string text;
  char piece[5000];
  while (std::fgets(piece, sizeof piece, file)) {
    text += piece;
    for (size_t i = 0; i < strings.size(); ++i) {
      if (found[i] || text.find(strings[i]) == std::string::npos) continue;
      if (term == termFailIfContainAny) return bastrel::Format("contains '%s'", strings[i].c_str());
      found[i] = true;
      ++present;
    }
    // The outcome is known once every string was seen, or (not any) one was.
    if (present == strings.size() || (term == termFailIfNotContainAny && present > 0)) break;
    if (!text.empty() && text.back() == '\n') {
      text.clear();
    } else if (text.size() >= longest) {
      text.erase(0, text.size() - (longest - 1));
    }
  }
  switch (term) {
    case termFailIfContainAll:
      return present == strings.size() ? "contains all strings" : "";
    case termFailIfNotContainAny:
      if (present > 0) return {};
      return strings.size() == 1 ? bastrel::Format("does not contain '%s'", strings[0].c_str())
                                 : std::string("does not contain any of the strings");
    case termFailIfNotContainAll:
      for (size_t i = 0; i < strings.size(); ++i) {
        if (!found[i]) return bastrel::Format("does not contain '%s'", strings[i].c_str());
      }
      return {};
    default:
      return {};
  }
}

// ---- the check object ----

class CVMarlock final : public addin::CheckObject<CVMarlock, ICVMarlock, kMarlock, Settings> {
 public:
  // ---- ICVMarlock ----
  HRESULT get_Path(BSTR* v) override { return GetText(&Settings::path, v); }
  HRESULT put_Path(const char* v) override { return PutText(&Settings::path, v); }
  HRESULT get_ChangeLastWriteTime(VARIANT_BOOL* v) override { return Get(&Settings::changeLastWriteTime, v); }
  HRESULT put_ChangeLastWriteTime(VARIANT_BOOL v) override { return Put(&Settings::changeLastWriteTime, v); }
  HRESULT get_CheckChecksum(VARIANT_BOOL* v) override { return Get(&Settings::checkChecksum, v); }
  HRESULT put_CheckChecksum(VARIANT_BOOL v) override { return Put(&Settings::checkChecksum, v); }
  HRESULT get_FailIfNotExist(VARIANT_BOOL* v) override { return Get(&Settings::failIfNotExist, v); }
  HRESULT put_FailIfNotExist(VARIANT_BOOL v) override { return Put(&Settings::failIfNotExist, v); }
  HRESULT get_CheckContent(VARIANT_BOOL* v) override { return Get(&Settings::checkContent, v); }
  HRESULT put_CheckContent(VARIANT_BOOL v) override { return Put(&Settings::checkContent, v); }
  HRESULT get_ContantTerm(int32_t* v) override { return Get(&Settings::contantTerm, v); }
  HRESULT put_ContantTerm(int32_t v) override { return Put(&Settings::contantTerm, v); }
  HRESULT get_ContantStrings(BSTR* v) override { return GetText(&Settings::contantStrings, v); }
  HRESULT put_ContantStrings(const char* v) override { return PutText(&Settings::contantStrings, v); }
  HRESULT get_CheckFileInArchive(VARIANT_BOOL* v) override { return Get(&Settings::checkFileInArchive, v); }
  HRESULT put_CheckFileInArchive(VARIANT_BOOL v) override { return Put(&Settings::checkFileInArchive, v); }
  HRESULT get_ArchivePath(BSTR* v) override { return GetText(&Settings::archivePath, v); }
  HRESULT put_ArchivePath(const char* v) override { return PutText(&Settings::archivePath, v); }
  HRESULT get_ArchivePassword(BSTR* v) override { return GetText(&Settings::archivePassword, v); }
  HRESULT put_ArchivePassword(const char* v) override { return PutText(&Settings::archivePassword, v); }

  // ---- the add-in chain ----
  HRESULT Reset() override {
    return Guarded([this] { TakeBaseline(); });
  }

 private:
  std::string TargetText(const Settings& s) const override {
    const std::string path = s.path.value_or("");
    const std::string member = s.archivePath.value_or("");
    std::string result = "<" + path + (member.empty() ? "" : ":") + member + "> ";
    result += s.failIfNotExist ? "exists" : "does not exist";
    if (s.failIfNotExist) {
      if (s.checkChecksum) result += ", checksum";
      if (s.changeLastWriteTime) result += ", write time";
      if (s.checkContent) result += ", string(s):" + s.contantStrings.value_or("");
    }
    // Long paths and strings are cut, never written past the buffer.
    return addin::CutToUtf16Units(result, kTargetTextUnits - 1);
  }

  void TakeBaseline() {
    const Settings s = Snapshot();
    std::lock_guard<std::mutex> run(runLock_);
    if (!s.failIfNotExist) return;
    Target target;
    OpenTarget(s, target);
    if (target.fd.get() < 0) return;
    if (s.changeLastWriteTime) baseline_.lastWriteTime = LastWriteTime(target.fd.get());
    if (s.checkChecksum) baseline_.checksum = Md5Text(target.fd.get());
    // A new baseline takes the strings afresh, so that edited strings
    // replace the old ones instead of adding to them.
    if (s.checkContent) baseline_.strings = ContentStrings(s.contantStrings);
  }

  void RunCheck() override {
    const Settings s = Snapshot();
    std::lock_guard<std::mutex> run(runLock_);
    Target target;
    OpenTarget(s, target);
    if (target.fd.get() < 0) {
      if (s.failIfNotExist) throw bastrel::SystemError::FromErrno(target.openError);
      return;
    }
    if (!s.failIfNotExist) Fail("File exists");
    std::string failure;
    if (s.changeLastWriteTime) {
      const uint64_t time = LastWriteTime(target.fd.get());
      if (time != baseline_.lastWriteTime) {
        failure = "Last write time changed";
        baseline_.lastWriteTime = time;
      }
    }
    if (failure.empty() && s.checkChecksum) {
      std::string sum = Md5Text(target.fd.get());
      if (sum != baseline_.checksum) {
        failure = "Check sum changed";
        baseline_.checksum = std::move(sum);
      }
    }
    if (failure.empty() && s.checkContent) failure = ContentFailure(target.name, baseline_.strings, s.contantTerm);
    if (!failure.empty()) Fail(failure);
  }

  std::mutex runLock_;  // one baseline or check at a time
  Baseline baseline_;
};

}  // namespace

ADDIN_MODULE_ENTRY_POINTS(CVMarlock)
