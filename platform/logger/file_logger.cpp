/*
 * Turns events into escaped, tab-separated lines and appends them to a file whose name follows
 * from the base name, the rotation and the event's own time. LogEvent formats the line, works out
 * the path and reopens only when no file is open or the path has changed; opening also prunes old
 * files. The folder, name and rotation setters close the file, so the next event picks up the new
 * setting. One mutex guards the settings, the descriptor and the failure state, and the methods
 * ending in Locked, like PathFor, expect the caller to hold it.
 */
#include "platform/logger/file_logger.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/logger/logger_manager.h"

namespace fs = std::filesystem;

namespace Logger {

namespace {

constexpr const char* kDefaultBase = "corvane";
constexpr const char* kExtension = ".log";

int EffectiveRotate(int rotate) { return (rotate >= 0 && rotate <= 2) ? rotate : 1; }

// The file-name stem that the configured base name stands for.
std::string Stem(const std::string& base) {
  std::string name = base;
  size_t cut = name.find_last_of("/\\");
  if (cut != std::string::npos) name.erase(0, cut + 1);
  const size_t ext = std::strlen(kExtension);
  // The match ignores case and needs something before the extension: "logs/App.LOG" gives "App",
  // while a bare ".log" stays as it is.
  if (name.size() > ext && strncasecmp(name.c_str() + name.size() - ext, kExtension, ext) == 0)
    name.resize(name.size() - ext);
  if (name.empty() || name == "." || name == "..") name = kDefaultBase;
  return name;
}

std::string ResolveFolder(const std::string& folder) {
  std::string given = folder;
  std::replace(given.begin(), given.end(), '\\', '/');
  std::error_code ec;
  fs::path path = given.empty() ? fs::current_path(ec) : fs::absolute(fs::path(given), ec);
  // With no usable absolute path the text is kept as given, or "." when it was empty, so logging
  // can still be tried.
  if (ec) return given.empty() ? std::string(".") : given;
  return path.lexically_normal().string();
}

// True for "YYYY-MM-DD" (daily) or "YYYY-MM" (monthly).
bool IsDateStamp(const std::string& text, int rotate) {
  const char* pattern = rotate == 2 ? "dddd-dd" : "dddd-dd-dd";
  if (text.size() != std::strlen(pattern)) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only the shape is checked: "2024-99" passes as a monthly stamp, "2024-9" fails on length.
    if (pattern[i] == 'd' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != pattern[i]) return false;
  }
  return true;
}

void AppendEscaped(std::string& out, const std::string& text) {
  for (unsigned char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // c is unsigned, so UTF-8 bytes from 0x80 up pass unchanged, while an escape character
        // (0x1B) becomes \x1B: four characters plus the terminator fill hex.
        if (c < 0x20 || c == 0x7F) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

bool WriteAll(int fd, const std::string& data, int& error) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

FileLogger::FileLogger() { SetStarted(false); }

FileLogger::~FileLogger() {
  // Stop deliveries before the members they use go away.
  LoggerManager::GetInstance()->RemoveLogger(this);
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
}

void FileLogger::SetBaseDir(const stdl::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  baseDir_ = folder;
  // A running logger resolves the folder now; a stopped one leaves that to Start.
  if (IsStarted()) folder_ = ResolveFolder(baseDir_);
  CloseLocked();
}

void FileLogger::SetBaseFilename(const stdl::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  baseFilename_ = name;
  CloseLocked();
}

void FileLogger::SetRotate(int value) {
  std::lock_guard<std::mutex> lock(mutex_);
  rotate_ = value;
  CloseLocked();
}

stdl::string FileLogger::GetBaseDir() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return baseDir_;
}

stdl::string FileLogger::GetBaseFilename() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return baseFilename_;
}

int FileLogger::GetRotate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rotate_;
}

void FileLogger::SetMaxOldFiles(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A negative count becomes 0, which keeps everything. Nothing is deleted here; pruning waits for
  // the next time a file is opened.
  maxOldFiles_ = std::max(count, 0);
}

stdl::string FileLogger::GetFilePath(LogItem::Clock::time_point time) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // While stopped, folder_ may be empty or stale, so the path is worked out as Start would do it
  // now.
  return PathFor(time, IsStarted() ? folder_ : ResolveFolder(baseDir_));
}

// With base "corvane" and rotation 1, an event on 5 March 2024 goes to "corvane-2024-03-05.log" in
// the folder.
stdl::string FileLogger::PathFor(LogItem::Clock::time_point time, const stdl::string& folder) const {
  std::string name = Stem(baseFilename_);
  switch (EffectiveRotate(rotate_)) {
    case 1:
      name += "-" + FormatLocalTime(time, "%Y-%m-%d");
      break;
    case 2:
      name += "-" + FormatLocalTime(time, "%Y-%m");
      break;
    default:
      break;
  }
  return (fs::path(folder) / (name + kExtension)).string();
}

void FileLogger::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  folder_ = ResolveFolder(baseDir_);
  // Set before the open and left set if it fails, so later events try to open the file again.
  SetStarted(true);
  // Opening now creates the folder and shows a bad folder at once.
  OpenLocked(PathFor(LogItem::Clock::now(), folder_));
}

void FileLogger::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  SetStarted(false);
  CloseLocked();
}

stdl::string FileLogger::GetName() const { return "FileLogger"; }

stdl::string FileLogger::GetLastWriteError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastError_;
}

stdl::string FileLogger::FormatLine(const LogItem& item) {
  std::string line = item.TimeAsString("%Y-%m-%d %H:%M:%S");
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(item.Time().time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(ms));
  line += millis;
  line += '\t';
  const char* severity = SeverityText(item.Severity());
  line += *severity ? std::string(severity) : std::to_string(static_cast<int>(item.Severity()));
  line += '\t';
  AppendEscaped(line, std::string(1, item.Type()));
  line += '\t';
  AppendEscaped(line, item.Category());
  line += '\t';
  line += std::to_string(item.Code());
  line += '\t';
  line += std::to_string(item.Id());
  line += '\t';
  AppendEscaped(line, item.Message());
  line += '\t';
  AppendEscaped(line, item.GetSourceName());
  line += '\t';
  AppendEscaped(line, item.GetSourceDescription());
  line += '\t';
  AppendEscaped(line, item.GetSourcePath());
  return line;
}

bool FileLogger::LogEvent(LogItem* item) {
  if (item == nullptr) return false;
  // FormatLine touches only the item, so it runs before the lock and keeps the critical section
  // short.
  const std::string line = FormatLine(*item) + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked under the lock: once Stop returns nothing more is written.
  if (!IsStarted()) return false;
  const std::string path = PathFor(item->Time(), folder_);
  // The path differs once an event falls in another day or month; an event dated earlier that
  // arrives late switches back to its own file.
  if ((fd_ < 0 || path != openPath_) && !OpenLocked(path)) return false;
  int error = 0;
  if (!WriteAll(fd_, line, error)) {
    // Must precede CloseLocked, which clears the openPath_ named in the message.
    FailLocked("Cannot write the log file " + openPath_, error);
    CloseLocked();
    return false;
  }
  failureTold_ = false;
  return true;
}

bool FileLogger::OpenLocked(const stdl::string& path) {
  CloseLocked();
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (ec) {
    FailLocked("Cannot create the log folder " + fs::path(path).parent_path().string(), ec.value());
    return false;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  if (fd < 0) {
    FailLocked("Cannot open the log file " + path, errno);
    return false;
  }
  fd_ = fd;
  openPath_ = path;
  // openPath_ must be set by now, since pruning takes the folder and the file to spare from it.
  PruneLocked();
  return true;
}

void FileLogger::CloseLocked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  openPath_.clear();
}

void FileLogger::PruneLocked() {
  const int rotate = EffectiveRotate(rotate_);
  if (maxOldFiles_ <= 0 || rotate == 0) return;
  const fs::path current(openPath_);
  const std::string prefix = Stem(baseFilename_) + "-";
  std::vector<fs::path> old;
  std::error_code ec;
  for (fs::directory_iterator it(current.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->path().filename() == current.filename()) continue;
    // Guards the unsigned length below: for "corvane-" and ".log", names of 12 characters or fewer
    // are skipped, so at least one stamp character remains.
    if (name.size() <= prefix.size() + std::strlen(kExtension)) continue;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.compare(name.size() - std::strlen(kExtension), std::string::npos, kExtension) != 0) continue;
    const std::string stamp = name.substr(prefix.size(), name.size() - prefix.size() - std::strlen(kExtension));
    // Leaves other bases alone: for base "corvane", "corvane-web-2024-03-05.log" yields
    // "web-2024-03-05", which is no date stamp. Files from the other dated rotation are spared
    // too.
    if (IsDateStamp(stamp, rotate)) old.push_back(it->path());
  }
  if (old.size() <= static_cast<size_t>(maxOldFiles_)) return;
  // The stamps sort by date.
  std::sort(old.begin(), old.end());
  // With 5 old files and a limit of 3, i runs over 0 and 1, so the two oldest go. A failed removal
  // is ignored.
  for (size_t i = 0; i + static_cast<size_t>(maxOldFiles_) < old.size(); ++i) fs::remove(old[i], ec);
}

void FileLogger::FailLocked(const stdl::string& what, int error) {
  writeErrors_.fetch_add(1);
  lastError_ = what + ": " + std::system_category().message(error);
  if (!failureTold_) {
    failureTold_ = true;
    std::fprintf(stderr, "corvane: %s\n", lastError_.c_str());
  }
}

}  // namespace Logger
