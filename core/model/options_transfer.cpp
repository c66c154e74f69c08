/*
 * Packs settings and files into one stream of length-prefixed records, reads such a stream back,
 * and runs commands on other machines through ssh. PackageStream turns an OptionsPackage into
 * pieces, and ReadPackage hands each record to a PackageSink, whose first non-empty answer stops
 * the reading. RunRemote feeds a command from an InputSource while it gathers both output streams.
 * FormatStep and ParseSteps are the two ends of the line format for step results, and Deletions
 * works out the registry text that removes what a newer state no longer has.
 */
#include "core/model/options_transfer.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "system/error.h"
#include "system/info.h"
#include "system/process_launcher.h"
#include "system/system_error.h"

namespace transfer {

namespace {

// Writer and reader must hold the same bytes: ReadPackage compares them in full, newline included,
// before it parses a record.
constexpr const char* kMagic = "corvane-options 1\n";

// The size goes before the bytes, so they may hold newlines or zero bytes: tag "kind" with
// "service" gives "kind 7\nservice\n". The last newline is not part of the size.
void AddRecord(std::string& out, const char* tag, const std::string& bytes) {
  out += tag;
  out += ' ';
  out += std::to_string(bytes.size());
  out += '\n';
  out += bytes;
  out += '\n';
}

// Changes ASCII letters only, whatever the locale. The bytes of other UTF-8 letters pass
// unchanged, so names that differ in the case of such a letter count as different.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// Lines of nothing but blanks and carriage returns do not count: "denied\r\n\r\n" gives "denied".
// The result is empty when no line has text.
std::string LastLine(const std::string& text) {
  std::istringstream in(text);
  std::string line, last;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) last = line;
  }
  return last;
}

std::string HomeFolder() {
  struct passwd pw, *found = nullptr;
  char buffer[4096];
  // The user database comes before HOME. pw_dir points into buffer, so it has to be copied into
  // the returned string before the function ends.
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr) return pw.pw_dir;
  const char* home = getenv("HOME");
  return home != nullptr ? home : "";
}

// The result has at least one word: an unset or empty variable, or one that splits into no words,
// falls back to plain ssh. SshCommand and ConfiguredMachines both start from this, so they agree
// on the options in it.
std::vector<std::string> BaseCommand() {
  const char* own = getenv("CORVANE_SSH_COMMAND");
  if (own != nullptr && *own != '\0') {
    std::vector<std::string> words = bastrel::SplitCommandLine(own);
    if (!words.empty()) return words;
  }
  return {"ssh"};
}

// Writes what it can without blocking; false once the reader has gone.
bool WriteSome(int fd, const std::string& input, size_t& written) {
  // A reader that went away must not end the monitor with SIGPIPE: the
  // signal is held for this thread and taken back afterwards.
  sigset_t pipeSignal, old;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  const ssize_t n = ::write(fd, input.data() + written, input.size() - written);
  // Saved at once, because the signal calls below may change errno.
  const int err = errno;
  if (n < 0 && err == EPIPE) {
    // The failed write has left SIGPIPE pending. It must be consumed before the old mask comes
    // back, or it would be delivered at that moment; the zero timeout keeps this from waiting.
    const timespec none{0, 0};
    sigtimedwait(&pipeSignal, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (n > 0) written += static_cast<size_t>(n);
  // EAGAIN and EINTR count as still open: nothing was written, and the caller tries again after
  // its next poll.
  return n >= 0 || err == EAGAIN || err == EINTR;
}

// The keys of .reg text, in order, each with its values' names as written
// (quoted and escaped, or "@"); continuation lines are skipped.
std::vector<std::pair<std::string, std::vector<std::string>>> KeysAndNames(const std::string& text) {
  std::vector<std::pair<std::string, std::vector<std::string>>> keys;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      keys.emplace_back(line.substr(1, line.size() - 2), std::vector<std::string>());
    } else if (!keys.empty() && line.compare(0, 2, "@=") == 0) {
      keys.back().second.emplace_back("@");
    } else if (!keys.empty() && !line.empty() && line.front() == '"') {
      // A backslash takes the next character with it, so an escaped quote does not end the name:
      // "a\"b"=1 yields "a\"b" with its outer quotes. A line without a closing quote adds nothing.
      size_t at = 1;
      while (at < line.size() && line[at] != '"') at += line[at] == '\\' ? 2 : 1;
      if (at < line.size()) keys.back().second.push_back(line.substr(0, at + 1));
    }
  }
  return keys;
}

}  // namespace

// Compares two .reg texts without regard to ASCII case and returns the lines that take away what
// only before has: "[-key]" for a key, name=- under its key for a value. If [K] held "a" and "b"
// and now holds "a", the result is [K] followed by "b"=-. It is empty when nothing has gone.
std::string Deletions(const std::string& before, const std::string& after) {
  const auto old = KeysAndNames(before);
  const auto now = KeysAndNames(after);
  // A key is there too when a key below it is.
  auto present = [&now](const std::string& key) {
    for (const auto& entry : now) {
      const std::string& other = entry.first;
      // The character after the match must be a backslash or the end, otherwise K\Ab would make
      // K\A look present.
      if (other.size() >= key.size() && Lower(other.substr(0, key.size())) == Lower(key) &&
          (other.size() == key.size() || other[key.size()] == '\\'))
        return true;
    }
    return false;
  };
  std::string out;
  for (const auto& [key, names] : old) {
    const std::vector<std::string>* kept = nullptr;
    for (const auto& [other, otherNames] : now)
      if (Lower(other) == Lower(key)) kept = &otherNames;
    if (kept == nullptr && present(key)) continue;
    if (kept == nullptr) {
      // Its parent's deletion takes it already.
      bool parentGone = false;
      for (const auto& entry : old) {
        const std::string& parent = entry.first;
        // When K and K\A have both gone, only "[-K]" is written. Any ancestor listed in before
        // will do, not just the direct parent, and the backslash test keeps K2 from passing as a
        // child of K.
        parentGone = parentGone || (key.size() > parent.size() && key[parent.size()] == '\\' &&
                                    Lower(key.substr(0, parent.size())) == Lower(parent) && !present(parent));
      }
      if (!parentGone) out += "[-" + key + "]\n\n";
      continue;
    }
    std::string gone;
    for (const std::string& name : names) {
      bool found = false;
      for (const std::string& other : *kept) found = found || Lower(other) == Lower(name);
      if (!found) gone += name + "=-\n";
    }
    if (!gone.empty()) out += "[" + key + "]\n" + gone + "\n";
  }
  return out;
}

std::string AutostartPath() {
  const char* config = getenv("XDG_CONFIG_HOME");
  // Only an absolute XDG_CONFIG_HOME counts; otherwise .config in the home folder is used.
  const std::string home = config != nullptr && config[0] == '/' ? config : HomeFolder() + "/.config";
  return home + "/autostart/corvane.desktop";
}

std::string AutostartEntry(const std::string& program) { return bastrel::AutostartEntryText("corvane", program); }

const char* KindName(Kind kind) { return kind == Kind::kService ? "service" : "application"; }

// Reverses KindName and must be changed together with it, since these names travel in the "kind"
// record. The match is case-sensitive, and kind keeps its old value when the name is unknown.
bool KindFromName(const std::string& name, Kind& kind) {
  if (name == "application") {
    kind = Kind::kApplication;
  } else if (name == "service") {
    kind = Kind::kService;
  } else {
    return false;
  }
  return true;
}

std::string KindKey(Kind kind) {
  return kind == Kind::kService ? "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Corvane\\Parameters"
                                : "HKEY_CURRENT_USER\\Software\\Halvex\\Corvane";
}

// ---- Writing a package ----

// One stretch of a package's bytes: text held here, or a local file's bytes.
struct PackageStream::Part {
  std::string text;
  std::string path;  // a local file, open in fd
  // Owned by the part and closed with it. Next tells text from a file by the sign: -1 means text,
  // or a file already sent.
  int fd = -1;
  // File bytes still to send, counted down from the size the file had when the stream was built.
  uint64_t left = 0;
  ~Part() {
    if (fd >= 0) ::close(fd);
  }
};

// Lays out all parts and opens each local file up front, so the total size is known before the
// first byte goes out. Text gathers in one string until a local file needs a part of its own. A
// file that cannot be opened does not throw: the first such error is kept, and Next then returns
// false.
PackageStream::PackageStream(const OptionsPackage& package) {
  std::string text = kMagic;
  auto flush = [&] {
    if (text.empty()) return;
    size_ += text.size();
    auto part = std::make_unique<Part>();
    part->text.swap(text);
    parts_.push_back(std::move(part));
  };
  AddRecord(text, "kind", KindName(package.kind));
  if (!package.registry.empty()) AddRecord(text, "registry", package.registry);
  for (const PackageFile& file : package.files) {
    AddRecord(text, "path", file.path);
    if (!file.local) {
      AddRecord(text, "data", file.bytes);
    } else {
      auto part = std::make_unique<Part>();
      part->path = file.path;
      part->fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      if (part->fd < 0 || ::fstat(part->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error_.empty()) {
          error_ = "\"" + file.path + "\" cannot be read: " +
                   (part->fd < 0 ? bastrel::SystemError::FromErrno(errno).Message() : "it is not a regular file");
          failedPath_ = file.path;
        }
      } else {
        part->left = static_cast<uint64_t>(st.st_size);
      }
      // This announces the size taken from fstat, so Next has to deliver exactly that many bytes
      // for the reader to find the following record.
      text += "data " + std::to_string(part->left) + "\n";
      flush();
      size_ += part->left;
      parts_.push_back(std::move(part));
      // The newline that closes the data record becomes the start of the next text part, which
      // gives the same bytes as AddRecord would.
      text = "\n";
    }
    // size_ covers the parts already flushed and text the rest, so the sum is the package up to
    // and including this file. Only the first file to pass the limit is remembered.
    if (pastLimit_.empty() && size_ + text.size() > kPackageLimit) pastLimit_ = file.path;
  }
  if (package.autostart) AddRecord(text, "autostart", *package.autostart ? "on" : "off");
  if (package.restart) AddRecord(text, "restart", std::string());
  // Marks the package as whole: input that stops before this record is reported as incomplete by
  // ReadPackage.
  AddRecord(text, "end", std::string());
  flush();
}

// Defined here because Part is a complete type only in this file, and destroying the parts needs
// that.
PackageStream::~PackageStream() = default;

// True with an empty piece means the end; false means an error, which later calls report again.
// Text parts go out whole, files in pieces of at most 1 MiB (1 << 20 bytes).
bool PackageStream::Next(std::string& piece) {
  piece.clear();
  if (!error_.empty()) return false;
  while (next_ < parts_.size()) {
    Part& part = *parts_[next_];
    if (part.fd < 0) {
      piece.swap(part.text);
      ++next_;
      return true;
    }
    // Reached after a file's last byte, or at once for an empty file. The loop moves on to the
    // next part, since returning an empty piece here would look like the end.
    if (part.left == 0) {
      ::close(part.fd);
      part.fd = -1;
      ++next_;
      continue;
    }
    piece.resize(static_cast<size_t>(std::min<uint64_t>(part.left, 1 << 20)));
    const ssize_t n = ::read(part.fd, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes while some are still due means the file shrank. Its size has already been
    // announced, so the stream cannot go on. A file that grew is simply sent up to the announced
    // size.
    if (n <= 0) {
      error_ = "\"" + part.path + "\" " +
               (n < 0 ? std::string("cannot be read: ") + bastrel::SystemError::FromErrno(errno).Message()
                      : std::string("became shorter while it was sent"));
      failedPath_ = part.path;
      piece.clear();
      return false;
    }
    piece.resize(static_cast<size_t>(n));
    part.left -= static_cast<uint64_t>(n);
    return true;
  }
  return true;
}

// Holds the whole package in memory, and throws rather than return part of it when a local file
// cannot be read.
std::string Encode(const OptionsPackage& package) {
  PackageStream stream(package);
  std::string out, piece;
  while (stream.Next(piece) && !piece.empty()) out += piece;
  if (!stream.Error().empty()) throw std::runtime_error(stream.Error());
  return out;
}

// ---- Reading a package ----

namespace {

// The head of a record: a tag and up to 20 digits.
constexpr size_t kHeadLimit = 48;
// What is read from the input at a time, and handed on as it is.
constexpr size_t kPiece = size_t{1} << 16;

// Buffers the input so that heads can be read byte by byte without a call to read_ for each. It
// keeps only a reference to the ReadSome, which must outlive it.
class ByteReader {
 public:
  explicit ByteReader(const ReadSome& read) : read_(read) {}
  // Up to n bytes; fewer only at the end (or when reading failed).
  size_t Get(char* out, size_t n) {
    size_t got = 0;
    while (got < n) {
      if (at_ == end_ && !Fill()) break;
      const size_t take = std::min(n - got, end_ - at_);
      std::memcpy(out + got, buffer_ + at_, take);
      at_ += take;
      got += take;
    }
    return got;
  }
  bool Byte(char& c) { return Get(&c, 1) == 1; }
  // Up to n bytes as they are buffered, without a copy; empty at the end.
  std::string_view Some(size_t n) {
    // The view points into buffer_ and is valid only until the next call that refills it. It may
    // be shorter than n although more input follows, so callers loop.
    if (at_ == end_ && !Fill()) return std::string_view();
    const size_t take = std::min(n, end_ - at_);
    at_ += take;
    return std::string_view(buffer_ + at_ - take, take);
  }
  bool Failed() const { return failed_; }

 private:
  // May be called only when the buffer is used up, as it writes from the start again. The end or
  // an error is remembered in done_, so read_ is not called after either.
  bool Fill() {
    if (done_) return false;
    ssize_t n;
    do n = read_(buffer_, sizeof buffer_);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
      done_ = true;
      failed_ = n < 0;
      return false;
    }
    at_ = 0;
    end_ = static_cast<size_t>(n);
    return true;
  }
  const ReadSome& read_;
  char buffer_[kPiece];
  size_t at_ = 0, end_ = 0;
  bool done_ = false, failed_ = false;
};

// Why a file record's path may not be written, naming the record; empty
// when it may.
std::string PathProblem(size_t index, const std::string& path) {
  const std::string record = "file record " + std::to_string(index) + " (\"" + Printable(path) + "\")";
  if (path.find('\0') != std::string::npos) return record + ": the path holds a zero byte";
  if (path.empty() || path[0] != '/') return record + ": the path is not absolute";
  // Compares each part between slashes as a whole: "/a/../b" is refused, while "/a..b/c" passes.
  for (size_t from = 0; from != std::string::npos;) {
    const size_t slash = path.find('/', from);
    if (path.compare(from, slash == std::string::npos ? std::string::npos : slash - from, "..") == 0)
      return record + ": the path climbs out of its folder with \"..\"";
    from = slash == std::string::npos ? slash : slash + 1;
  }
  if (path.back() == '/') return record + ": the path names a folder";
  return std::string();
}

}  // namespace

// Reads a package in one pass: the magic, then records up to "end". The kind comes first, settings
// come before files and switches, and data needs a path ahead of it. The sink is called as the
// records arrive, so it may already have taken some when a later one makes this return false.
bool ReadPackage(const ReadSome& read, PackageSink& sink, std::string& error) {
  static const std::string cut = "the package is incomplete; nothing was changed";
  const std::string damaged = "a record of the package is damaged";
  ByteReader in(read);
  auto fail = [&error](std::string why) {
    error = std::move(why);
    return false;
  };
  const std::string magic = kMagic;
  std::string head(magic.size(), '\0');
  if (in.Get(head.data(), head.size()) != head.size() || head != magic)
    return fail("the input is not a settings package");
  uint64_t total = magic.size();
  bool kindSeen = false, settingsSeen = false, autostartSeen = false, restartSeen = false, fileSeen = false;
  bool havePath = false;
  std::string path, value;
  size_t files = 0;
  // A record's bytes and the newline after them.
  auto readValue = [&](uint64_t length, std::string& out) -> std::string {
    // Grown as the bytes come, so that a length alone takes no memory.
    out.clear();
    while (out.size() < length) {
      const size_t had = out.size();
      out.resize(had + static_cast<size_t>(std::min<uint64_t>(length - had, 65536)));
      const size_t got = in.Get(out.data() + had, out.size() - had);
      if (got < out.size() - had) return cut;
    }
    char end = 0;
    if (!in.Byte(end)) return cut;
    // Another byte here means that the announced size does not fit the bytes that came.
    return end == '\n' ? std::string() : damaged;
  };
  while (true) {
    head.clear();
    char c = 0;
    bool ended = false;
    while (head.size() <= kHeadLimit && (ended = in.Byte(c)) && c != '\n') head += c;
    // Despite its name, ended is true when the last Byte call got a character; false means that
    // the input stopped inside a head.
    if (!ended) return fail(cut);
    // A head longer than kHeadLimit allows leaves the loop with some other character in c and is
    // refused here.
    if (c != '\n') return fail(damaged);
    const size_t blank = head.find(' ');
    const std::string tag = head.substr(0, blank);
    const std::string number = blank == std::string::npos ? std::string() : head.substr(blank + 1);
    // The largest number of 19 digits still fits in 64 bits, so stoull cannot throw for range, and
    // the digit test keeps out signs and blanks.
    if (number.empty() || number.size() > 19 || number.find_first_not_of("0123456789") != std::string::npos)
      return fail(damaged);
    const uint64_t length = std::stoull(number);
    // length is tested alone first, so that the sum cannot wrap. The 2 stands for the newlines
    // after the head and after the bytes: "kind 7" with "service" counts 6 + 2 + 7 = 15.
    if (length > kPackageLimit || total + head.size() + 2 + length > kPackageLimit)
      return fail(std::string("the package is larger than ") + kPackageLimitText +
                  ", the most a machine takes; nothing was changed");
    total += head.size() + 2 + length;
    if (!kindSeen && tag != "kind") return fail("the package does not begin with its kind");
    std::string problem;
    if (tag == "kind") {
      if (kindSeen || length > 16) return fail(damaged);
      if (!(problem = readValue(length, value)).empty()) return fail(problem);
      Kind kind = Kind::kApplication;
      if (!KindFromName(value, kind)) return fail("unknown kind of settings \"" + Printable(value) + "\"");
      kindSeen = true;
      problem = sink.OnKind(kind);
    } else if (tag == "registry") {
      if (settingsSeen || fileSeen || autostartSeen || restartSeen)
        return fail("the settings do not come right after the kind");
      if (length > kSettingsLimit)
        return fail("the settings are larger than " + std::to_string(kSettingsLimit >> 20) + " MiB");
      if (!(problem = readValue(length, value)).empty()) return fail(problem);
      settingsSeen = true;
      problem = sink.OnSettings(value);
    } else if (tag == "path") {
      if (havePath) return fail("a file without its data");
      if (length > kPathLimit)
        return fail("file record " + std::to_string(files + 1) + ": the path is longer than " +
                    std::to_string(kPathLimit) + " bytes");
      if (!(problem = readValue(length, path)).empty()) return fail(problem);
      if (!(problem = PathProblem(files + 1, path)).empty()) return fail(problem);
      // path waits here for the data record, which clears havePath again. fileSeen stays set and
      // shuts out a later registry record.
      havePath = fileSeen = true;
    } else if (tag == "data") {
      if (!havePath) return fail("a file without its path");
      havePath = false;
      if (!(problem = sink.OnFile(++files, path, length)).empty()) return fail(problem);
      // File bytes go to the sink straight from the reader's buffer, at most 64 KiB at a time, so
      // a large file is not gathered here. An empty file gets OnFile and OnFileEnd with no OnData
      // between them.
      for (uint64_t left = length; left > 0;) {
        const std::string_view piece = in.Some(static_cast<size_t>(std::min<uint64_t>(left, kPiece)));
        if (piece.empty()) return fail(cut);
        if (!(problem = sink.OnData(piece.data(), piece.size())).empty()) return fail(problem);
        left -= piece.size();
      }
      // Checked before OnFileEnd, so the sink hears of a file's end only once its record is
      // complete.
      if (!in.Byte(c)) return fail(cut);
      if (c != '\n') return fail(damaged);
      problem = sink.OnFileEnd();
    } else if (tag == "autostart") {
      if (autostartSeen || length > 3) return fail(damaged);
      if (!(problem = readValue(length, value)).empty()) return fail(problem);
      if (value != "on" && value != "off") return fail("unknown autostart setting \"" + Printable(value) + "\"");
      autostartSeen = true;
      problem = sink.OnAutostart(value == "on");
    } else if (tag == "restart") {
      if (restartSeen || length != 0) return fail(damaged);
      if (!(problem = readValue(length, value)).empty()) return fail(problem);
      restartSeen = true;
      problem = sink.OnRestart();
    } else if (tag == "end") {
      if (length != 0) return fail(damaged);
      // A path is still waiting for its data, so a record is missing.
      if (havePath) return fail(cut);
      if (!(problem = readValue(length, value)).empty()) return fail(problem);
      // The only successful way out; input after the "end" record is not looked at.
      return true;
    } else {
      return fail("unknown record \"" + Printable(tag) + "\"");
    }
    // The sink's answers to the records above meet here: an empty text means go on, any other
    // becomes the error.
    if (!problem.empty()) return fail(problem);
  }
}

namespace {

// Keeps what a package holds.
class Collector : public PackageSink {
 public:
  explicit Collector(OptionsPackage& package) : package_(package) {}
  std::string OnKind(Kind kind) override {
    package_.kind = kind;
    return std::string();
  }
  std::string OnSettings(const std::string& text) override {
    package_.registry = text;
    return std::string();
  }
  std::string OnFile(size_t, const std::string& path, uint64_t) override {
    package_.files.push_back({path, std::string(), false});
    return std::string();
  }
  std::string OnData(const char* data, size_t size) override {
    // ReadPackage calls OnFile before a file's data, so the last entry is the file these bytes
    // belong to.
    package_.files.back().bytes.append(data, size);
    return std::string();
  }
  std::string OnFileEnd() override { return std::string(); }
  std::string OnAutostart(bool on) override {
    package_.autostart = on;
    return std::string();
  }
  std::string OnRestart() override {
    package_.restart = true;
    return std::string();
  }

 private:
  OptionsPackage& package_;
};

}  // namespace

bool Decode(const std::string& bytes, OptionsPackage& package, std::string& error) {
  package = OptionsPackage();
  // Package was emptied above and fills up as records arrive, so after a failure it may hold the
  // records that came before it.
  size_t at = 0;
  Collector collector(package);
  return ReadPackage(
      [&](char* buffer, size_t size) {
        // Once all bytes are handed out n is 0, which ByteReader takes as the end of the input.
        const size_t n = std::min(size, bytes.size() - at);
        std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return static_cast<ssize_t>(n);
      },
      collector, error);
}

// Spells control characters as hex, a tab as \x09, and leaves bytes from 0x80 up alone so that
// UTF-8 text stays readable. A backslash in the text is not marked, so the result cannot be turned
// back for certain.
std::string Printable(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string FormatStep(const StepResult& step) {
  // One line, whatever the texts hold: a line break or tab would start
  // another field, a zero byte would end the line early for a C reader.
  auto clean = [](const std::string& text) {
    std::string line = text;
    for (char& c : line)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    // Line breaks and tabs are blanks by now, so Printable spells out only the other control
    // characters.
    return Printable(line);
  };
  switch (step.outcome) {
    case StepResult::kDone:
      return "done\t" + clean(step.step) + "\n";
    case StepResult::kSkipped:
      return "skipped\t" + clean(step.step) + "\t" + clean(step.message) + "\n";
    case StepResult::kFailed:
      break;
  }
  return "failed\t" + clean(step.step) + "\t" + clean(step.message) + "\n";
}

// Reads back the lines of FormatStep: "failed", "copy" and "disk full" with tabs between them give
// kFailed, step "copy" and message "disk full". Lines without a tab or with another first word are
// passed over, so other output mixed into the answer adds no steps.
std::vector<StepResult> ParseSteps(const std::string& answer) {
  std::vector<StepResult> steps;
  std::istringstream in(answer);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    StepResult step;
    const std::string outcome = line.substr(0, tab);
    const size_t second = line.find('\t', tab + 1);
    step.step = line.substr(tab + 1, second == std::string::npos ? std::string::npos : second - tab - 1);
    if (second != std::string::npos) step.message = line.substr(second + 1);
    if (outcome == "done") {
      step.outcome = StepResult::kDone;
    } else if (outcome == "skipped") {
      step.outcome = StepResult::kSkipped;
    } else if (outcome == "failed") {
      step.outcome = StepResult::kFailed;
    } else {
      continue;
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

// Tests the causes in the order they can occur, because the exit code says nothing about a command
// that never started and is set to 255 on a timeout. An empty result means success; otherwise the
// last line of the error stream with text in it is preferred to the bare code.
std::string RemoteRun::Failure() const {
  if (!started) return errors.empty() ? std::string("ssh could not be started") : errors;
  if (timedOut) return "no answer within the time limit";
  if (exitCode == 0) return std::string();
  std::string last = LastLine(errors);
  if (last.empty()) last = "the command ended with code " + std::to_string(exitCode);
  return last;
}

std::vector<std::string> SshCommand(const std::string& machine, const std::vector<std::string>& remote) {
  std::vector<std::string> words = BaseCommand();
  // Given first, so that they win over any configuration file.
  for (const char* option : {"BatchMode=yes", "StrictHostKeyChecking=yes", "ConnectTimeout=15"}) {
    words.emplace_back("-o");
    words.emplace_back(option);
  }
  // No terminal on the other side, as one could alter the bytes that pass through it.
  words.emplace_back("-T");
  // Ends ssh's own options, so that the next word is taken as the machine.
  words.emplace_back("--");
  words.push_back(machine);
  for (const std::string& word : remote) words.push_back(word);
  return words;
}

// A leading dash would read as an option, and blanks and control characters are refused. c is
// unsigned so that bytes from 0x80 up pass; as negative values they would fail the test against
// the blank.
bool ValidMachineName(const std::string& machine) {
  if (machine.empty() || machine[0] == '-') return false;
  for (const unsigned char c : machine)
    if (c <= ' ' || c == 0x7f) return false;
  return true;
}

namespace {

class TextSource : public InputSource {
 public:
  explicit TextSource(const std::string& text) : text_(text) {}
  bool Next(std::string& piece) override {
    // The whole text comes once, then an empty piece, which RunRemote takes as the end. An empty
    // text ends the input at once.
    piece = given_ ? std::string() : text_;
    given_ = true;
    return true;
  }

 private:
  const std::string& text_;
  bool given_ = false;
};

}  // namespace

RemoteRun RunRemote(const std::string& machine, const std::vector<std::string>& remote, const std::string& input,
                    int64_t idleMs) {
  TextSource source(input);
  return RunRemote(machine, remote, source, idleMs);
}

// Returns when the command has ended or has been silent for idleMs. A bad machine name or a failed
// start comes back as text in run.errors, without started being set.
RemoteRun RunRemote(const std::string& machine, const std::vector<std::string>& remote, InputSource& input,
                    int64_t idleMs) {
  RemoteRun run;
  if (!ValidMachineName(machine)) {
    run.errors = "\"" + machine + "\" is not a machine name";
    return run;
  }
  bastrel::ProcessInformation info;
  bastrel::StartupInfo streams;
  streams.stdInput = bastrel::StdStream::Pipe;
  streams.stdOutput = bastrel::StdStream::Pipe;
  streams.stdError = bastrel::StdStream::Pipe;
  try {
    bastrel::CreateProcess(SshCommand(machine, remote), 0, nullptr, nullptr, streams, info);
  } catch (const std_error::Error& error) {
    run.errors = std::string("ssh could not be started: ") + error.Message();
    return run;
  }
  run.started = true;
  bastrel::ChildProcess& child = *info.process;
  int in = child.TakePipe(0);
  int out = child.TakePipe(1);
  int err = child.TakePipe(2);
  // A blocking write to a full pipe would keep the loop from reading, and a child that waits for
  // its output to be read would then never take the rest.
  if (in >= 0) fcntl(in, F_SETFL, fcntl(in, F_GETFL) | O_NONBLOCK);
  // The piece being written, and how much of it is.
  std::string piece;
  size_t written = 0;
  // Closing the pipe tells the child that its input is over. This happens at the end of the source
  // and also when it fails; the loop below goes on reading the answer either way.
  auto nextPiece = [&] {
    written = 0;
    if (!input.Next(piece) || piece.empty()) {
      ::close(in);
      in = -1;
    }
  };
  if (in >= 0) nextPiece();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(idleMs);
  char buffer[16384];
  while (out >= 0 || err >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      run.timedOut = true;
      break;
    }
    // poll skips negative descriptors and leaves their revents at 0, so closed streams keep their
    // places and the indexes below stay fixed.
    pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {in, POLLOUT, 0}};
    if (::poll(fds, 3, static_cast<int>(left)) < 0 && errno != EINTR) break;
    bool moved = false;
    if (in >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const size_t before = written;
      const bool open = WriteSome(in, piece, written);
      moved = written > before;
      if (!open) {
        ::close(in);
        in = -1;
      } else if (written == piece.size()) {
        nextPiece();
      }
    }
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? out : err;
      // A hang-up is read as well, because output may still wait in the pipe; the stream ends only
      // when read returns 0 or a lasting error.
      if (fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? run.output : run.errors).append(buffer, static_cast<size_t>(n));
        moved = true;
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(fd);
        fd = -1;
      }
    }
    // The limit is on silence, not on the whole run: with idleMs at 30000 an hour's transfer
    // passes as long as some byte moves in either direction at least every 30 seconds.
    if (moved) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(idleMs);
  }
  // The input may still be open here, for instance when the command closed its output without
  // taking everything.
  for (int fd : {in, out, err})
    if (fd >= 0) ::close(fd);
  // Closed output does not mean that the process has ended, so what remains of the idle limit is
  // spent waiting for it.
  if (!run.timedOut) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    run.timedOut = child.Wait(left > 0 ? left : 0) != bastrel::ChildProcess::Exited;
  }
  if (run.timedOut) {
    try {
      child.Terminate(255);
    } catch (const std_error::Error&) {
    }
    child.Wait(5000);
  }
  uint32_t code = 255;
  if (child.GetExitCode(code)) run.exitCode = code;
  // A timeout reads as 255 even if the child managed to end with another code in the meantime.
  if (run.timedOut) run.exitCode = 255;
  return run;
}

// Lists the names on the Host lines in order, without patterns and repeats: "Host web *.lan Web"
// gives just "web". Case is ignored for repeats, and the first spelling stays.
std::vector<std::string> MachinesOfConfig(const std::string& text) {
  std::vector<std::string> machines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword) || keyword[0] == '#') continue;
    // "Host=name" is allowed as well as "Host name".
    std::string rest;
    const size_t equals = keyword.find('=');
    if (equals != std::string::npos) {
      // "Host=web db" splits into the keyword "Host" and the rest "web"; "db" is read with the
      // remaining words.
      rest = keyword.substr(equals + 1);
      keyword.resize(equals);
    }
    if (Lower(keyword) != "host") continue;
    std::vector<std::string> names;
    if (!rest.empty()) names.push_back(rest);
    std::string name;
    while (words >> name) names.push_back(name);
    for (const std::string& n : names) {
      // A word that begins with "#" starts a comment, so the rest of the line is dropped.
      if (n.empty() || n[0] == '#') break;
      if (n.find_first_of("*?!") != std::string::npos || !ValidMachineName(n)) continue;
      bool seen = false;
      for (const std::string& m : machines) seen = seen || Lower(m) == Lower(n);
      if (!seen) machines.push_back(n);
    }
  }
  return machines;
}

std::vector<std::string> ConfiguredMachines() {
  std::string file;
  const std::vector<std::string> words = BaseCommand();
  // Word 0 is the program itself. Both spellings, "-F file" and "-Ffile", are understood, and the
  // first one found is used, so a configuration named in the command replaces the user's default
  // one.
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "-F" && i + 1 < words.size()) {
      file = words[i + 1];
      break;
    }
    if (words[i].rfind("-F", 0) == 0 && words[i].size() > 2) {
      file = words[i].substr(2);
      break;
    }
  }
  if (file.empty()) file = HomeFolder() + "/.ssh/config";
  std::ifstream in(file);
  // A file that cannot be opened is no error; the list is just empty.
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  return MachinesOfConfig(text.str());
}

}  // namespace transfer
