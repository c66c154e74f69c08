#include "core/engine/script_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "core/engine/safe_thread.h"
#include "system/error.h"
#include "system/system_error.h"
#include "system/text.h"

namespace {

constexpr const char kMarker[] = "%include:";
constexpr size_t kMarkerLength = sizeof(kMarker) - 1;
// The longest file-error text.
constexpr size_t kMaxFileMessage = 1000;
// How often a script waiting for the running one looks for its stop.
constexpr auto kLockSlice = std::chrono::milliseconds(50);
// What the platform answered for a program id it did not know.
constexpr uint32_t kClassStringError = 0x800401F3;

// One script at a time in the process: the turn is taken under the lock.
std::mutex g_turnLock;
std::condition_variable g_turnFree;
bool g_turnTaken = false;

// Holds the turn; a stop of the worker ends the wait for it.
class ScriptTurn {
 public:
  ScriptTurn() {
    std::unique_lock<std::mutex> lock(g_turnLock);
    while (g_turnTaken) {
      if (!SafeThread::ShouldContinue()) throw std_error::TerminateEvent();
      g_turnFree.wait_for(lock, kLockSlice);
    }
    g_turnTaken = true;
  }
  ~ScriptTurn() {
    {
      std::lock_guard<std::mutex> lock(g_turnLock);
      g_turnTaken = false;
    }
    g_turnFree.notify_one();
  }
  ScriptTurn(const ScriptTurn&) = delete;
  ScriptTurn& operator=(const ScriptTurn&) = delete;
};
// One function listing at a time.
std::mutex g_listLock;

[[noreturn]] void Fail(const std::string& text) { throw std_error::Error(text, 0, std_error::SEVERITY_ERROR); }

std::string TrimName(const std::string& raw) {
  constexpr const char* kAround = " \t\"";
  const size_t first = raw.find_first_not_of(kAround);
  if (first == std::string::npos) return {};
  return raw.substr(first, raw.find_last_not_of(kAround) - first + 1);
}

[[noreturn]] void FailFile(const std::string& name, const std::string& why) {
  std::string text = "'" + name + "': " + why;
  if (text.size() > kMaxFileMessage) text.resize(kMaxFileMessage);
  Fail(text);
}

[[noreturn]] void FailFile(const std::string& name, int err) {
  FailFile(name, bastrel::SystemError::FromErrno(err).Message());
}

// The whole file; any failure is the system's file message. Only a regular
// file is read: a FIFO or a device could keep the worker waiting for ever
// (opened without waiting, so a FIFO without a writer is refused too).
std::string ReadInclude(const std::string& name) {
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) FailFile(name, errno);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    FailFile(name, err);
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    FailFile(name, EISDIR);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    FailFile(name, "Not a regular file.");
  }
  if (static_cast<uint64_t>(st.st_size) > ScriptHost::kMaxSourceSize) {
    close(fd);
    FailFile(name, EFBIG);
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int err = errno;
      close(fd);
      FailFile(name, err);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<size_t>(got));
    if (content.size() > ScriptHost::kMaxSourceSize) {
      close(fd);
      FailFile(name, EFBIG);
    }
  }
  close(fd);
  return content;
}

// The name a file is known by whatever path reached it.
std::string FileKey(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::weakly_canonical(name, ec);
  return ec ? name : path.string();
}

}  // namespace

std::string ScriptHost::AssembleSource() {
  includes_.clear();
  origins_.clear();
  atLineStart_ = true;
  std::string out;
  std::vector<std::string> active;
  Expand(data_.get_SourceCode4314(), -1, 0, active, out);
  return out;
}

// Inlines recursively: a file's directives are expanded where they stand, as
// a search that went on inside the inserted text would. Each directive is
// replaced on its own, so a file included twice gets a record each time. A
// file that is being inlined already is a loop and is refused, as are
// sources that grow beyond kMaxSourceSize.
void ScriptHost::Expand(const std::string& text, int file, int outerLine, std::vector<std::string>& active,
                        std::string& out) {
  int line = 0;
  size_t pos = 0;
  for (;;) {
    const size_t marker = text.find(kMarker, pos);
    const size_t close = marker == std::string::npos ? std::string::npos : text.find('%', marker + kMarkerLength);
    if (close == std::string::npos) {
      Emit(text.data() + pos, text.data() + text.size(), file, line, outerLine, out);
      return;
    }
    const std::string name = TrimName(text.substr(marker + kMarkerLength, close - marker - kMarkerLength));
    if (name.empty()) {
      // Left as it stands.
      Emit(text.data() + pos, text.data() + close + 1, file, line, outerLine, out);
      pos = close + 1;
      continue;
    }
    Emit(text.data() + pos, text.data() + marker, file, line, outerLine, out);
    const std::string key = FileKey(name);
    if (std::find(active.begin(), active.end(), key) != active.end()) {
      Fail(bastrel::Format("The file '%s' includes itself.", name.c_str()));
    }
    if (static_cast<int>(active.size()) >= kMaxIncludeDepth) {
      Fail(bastrel::Format("Included files nest deeper than %d files ('%s').", kMaxIncludeDepth, name.c_str()));
    }
    const std::string content = ReadInclude(name);
    const int index = static_cast<int>(includes_.size());
    const int32_t before = LineFeeds();
    includes_.push_back({before + 1, 0, name});
    active.push_back(key);
    Expand(content, index, file < 0 ? line : outerLine, active, out);
    active.pop_back();
    includes_[index].endLine = LineFeeds() + 1;
    pos = close + 1;
  }
}

// A line belongs to where its first character came from.
void ScriptHost::Emit(const char* begin, const char* end, int file, int& line, int outerLine, std::string& out) {
  if (out.size() + static_cast<size_t>(end - begin) > kMaxSourceSize) {
    Fail(bastrel::Format("The script with its included files is larger than %zu bytes.", kMaxSourceSize));
  }
  for (const char* c = begin; c != end; ++c) {
    if (atLineStart_) {
      origins_.push_back({file, line, file < 0 ? line : outerLine});
      atLineStart_ = false;
    }
    out.push_back(*c);
    if (*c == '\n') {
      ++line;
      atLineStart_ = true;
    }
  }
}

void ScriptHost::MapSourceLine(int line, int& outerLine, int& fileLine, std::string& fileName) const {
  fileName.clear();
  if (line < 0 || origins_.empty()) {
    outerLine = fileLine = line;
    return;
  }
  // Beyond the last line that holds text (after a final line feed).
  const size_t at = std::min(static_cast<size_t>(line), origins_.size() - 1);
  const LineOrigin& origin = origins_[at];
  const int past = line - static_cast<int>(at);
  fileLine = origin.line + past;
  if (origin.file >= 0) fileName = includes_[origin.file].fileName;
  outerLine = origin.file >= 0 ? origin.outerLine : fileLine;
}

std::string ScriptHost::FormatError(const scripting::ScriptError& error) const {
  int outerLine = 0;
  int fileLine = 0;
  std::string fileName;
  MapSourceLine(error.line, outerLine, fileLine, fileName);
  std::string text;
  if (!fileName.empty()) text = "File:" + fileName + "\r\n";
  // Only a JScript syntax error has a column; the rest read as the first.
  const int position = std::max(error.column, 0);
  if (error.line < 0) {
    // The engine could not say where (a script that threw a bare value).
    if (!error.source.empty()) text += bastrel::Format("Source: %s. ", error.source.c_str());
  } else if (!error.source.empty()) {
    text += bastrel::Format("Source: %s line:%d position:%d. ", error.source.c_str(), fileLine + 1, position + 1);
  } else {
    text += bastrel::Format("Line:%d position:%d. ", fileLine + 1, position + 1);
  }
  if (!error.description.empty()) text += " Description:" + error.description;
  return text;
}

std::unique_ptr<scripting::Engine> ScriptHost::Prepare() {
  const std::string source = AssembleSource();
  std::unique_ptr<scripting::Engine> engine;
  try {
    engine = scripting::CreateEngine(data_.get_ScriptLanguage4313());
  } catch (const scripting::EngineNotInstalled& e) {
    std_error::ComError com;
    com.hresult = kClassStringError;
    com.text = e.what();
    throw std_error::Error(com);
  }
  // Off a worker the worker's check always says yes.
  const std::atomic<bool>* stop = stop_;
  engine->SetContinueCheck([stop] { return (stop == nullptr || !stop->load()) && SafeThread::ShouldContinue(); });
  engine->Parse(source);
  return engine;
}

scripting::Value ScriptHost::Run() {
  ScriptTurn turn;
  const std::string function = data_.get_MainFunction4315();
  try {
    std::unique_ptr<scripting::Engine> engine = Prepare();
    engine->Start();
    if (!engine->HasFunction(function)) Fail(bastrel::Format("Function '%s' was not found", function.c_str()));
    return engine->Call(function);
  } catch (const scripting::ScriptException& e) {
    Fail(FormatError(e.error));
  } catch (const scripting::Interrupted&) {
    throw std_error::TerminateEvent();
  }
}

bool ScriptHost::EnumFunctions(std::vector<std::string>* names, scripting::ScriptError* error) {
  std::unique_ptr<scripting::Engine> engine;
  try {
    engine = Prepare();
  } catch (const scripting::ScriptException& e) {
    if (error != nullptr) *error = e.error;
    return false;
  }
  if (names == nullptr) return true;
  // A syntax check only compiles: it never waits for a listing that runs.
  std::lock_guard<std::mutex> lock(g_listLock);
  try {
    // The top level defines the functions; one that fails on the way still
    // leaves those it defined.
    engine->Start();
  } catch (const scripting::ScriptException&) {
  } catch (const scripting::Interrupted&) {
    throw std_error::TerminateEvent();
  }
  *names = engine->FunctionNames();
  return true;
}
