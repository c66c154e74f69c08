// "Lua" on Lua 5.4. The compiled chunk is kept in the registry until Start
// runs it; a count hook asks StopRequested while Lua code runs.
//
// os.execute and io.popen start the shell through the system's process
// launcher, so that a program a script starts runs as the thread's account
// (wholly, when the thread runs as another one), in a process group of its
// own and with none of our descriptors.
//
// A thread that runs as another account keeps root in its real and saved
// user ids, so that it can return; native code running on it could take
// root back. An engine made on such a thread therefore offers no way to
// native code: no package.loadlib, no C modules, no binary chunks (hand-made
// bytecode breaks out of the interpreter) and no debug library (it would
// reach what is withheld).
//
// os.exit would end the whole process from a check's thread, with the other
// threads still running: it ends only the script's run, as its error.
#include <unistd.h>
#include <lua.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "platform/scripting/script_engine.h"
#include "system/error.h"
#include "system/process_launcher.h"
#include "system/security.h"

namespace scripting {
namespace {

constexpr const char* kCompileError = "Lua compilation error";
constexpr const char* kRuntimeError = "Lua runtime error";
// The chunk's name, as Lua puts it in front of messages ("script:3: ...").
constexpr const char* kChunkName = "=script";
constexpr const char* kChunkPrefix = "script:";
// Instructions between two looks at the stop flag.
constexpr int kHookCount = 1000;
// How often a script's wait for its program looks at the stop flag.
constexpr int64_t kWaitSliceMs = 100;
// What a program ended by a stop of the script exits with.
constexpr uint32_t kStoppedExitCode = 0xFFFFFFFF;
constexpr const char* kShell = "/bin/sh";
// Completed by what is withheld and "is" or "are".
constexpr const char* kWithheld = "%s not available to a script that runs as another account";

// A file of io.popen: the io library's part first, as it requires.
struct PipeFile {
  luaL_Stream stream;
  std::shared_ptr<bastrel::ChildProcess>* process;
};

// A program that started, or why it did not.
struct Started {
  std::shared_ptr<bastrel::ChildProcess> process;
  std::string error;
  int code = 0;
};

Started StartShell(const char* command, const bastrel::StartupInfo& startup) {
  Started started;
  try {
    bastrel::ProcessInformation info;
    bastrel::CreateProcess(std::vector<std::string>{kShell, "-c", command}, 0, nullptr, nullptr, startup, info);
    started.process = std::move(info.process);
  } catch (const std_error::Error& e) {
    started.error = e.Message();
    started.code = static_cast<int>(e.Code());
  } catch (const std::exception& e) {
    started.error = e.what();
    started.code = -1;
  }
  if (!started.process && started.error.empty()) started.error = "The program could not be started.";
  return started;
}

// Lua's results of a program that ran: true or fail, "exit", the exit code.
int PushExitResult(lua_State* L, uint32_t code) {
  if (code == 0)
    lua_pushboolean(L, 1);
  else
    luaL_pushfail(L);
  lua_pushstring(L, "exit");
  lua_pushinteger(L, static_cast<lua_Integer>(static_cast<int32_t>(code)));
  return 3;
}

// Lua's results of a failure: fail, the text, the code.
int PushFailure(lua_State* L, const char* text, int code) {
  luaL_pushfail(L);
  lua_pushstring(L, text);
  lua_pushinteger(L, code);
  return 3;
}

class LuaEngine : public Engine {
 public:
  LuaEngine() {
    L_ = luaL_newstate();
    if (L_ == nullptr) throw std::runtime_error("The Lua engine could not be started.");
    *static_cast<LuaEngine**>(lua_getextraspace(L_)) = this;
    luaL_openlibs(L_);
    LaunchThroughTheSystem();
    KeepTheProcess();
    if (bastrel::IsImpersonating()) WithholdNativeCode();
    lua_sethook(L_, &Hook, LUA_MASKCOUNT, kHookCount);
    baseline_ = Globals();
  }
  ~LuaEngine() override { lua_close(L_); }

  const char* Language() const override { return "Lua"; }

  void Parse(const std::string& source) override {
    if (parsed_) throw std::logic_error("The script was parsed already.");
    if (luaL_loadbufferx(L_, source.data(), source.size(), kChunkName, "t") != LUA_OK) {
      ScriptError error;
      error.source = kCompileError;
      Split(lua_tostring(L_, -1), error);
      lua_pop(L_, 1);
      throw ScriptException(std::move(error));
    }
    chunk_ = luaL_ref(L_, LUA_REGISTRYINDEX);
    parsed_ = true;
  }

  void Start() override {
    if (!parsed_) throw std::logic_error("No script was parsed.");
    if (started_) return;
    started_ = true;
    lua_rawgeti(L_, LUA_REGISTRYINDEX, chunk_);
    Protected(0);
  }

  bool HasFunction(const std::string& name) override {
    const bool is = lua_getglobal(L_, name.c_str()) == LUA_TFUNCTION;
    lua_pop(L_, 1);
    return is;
  }

  Value Call(const std::string& name) override {
    lua_getglobal(L_, name.c_str());
    Protected(1);
    Value result = Top();
    lua_pop(L_, 1);
    return result;
  }

  std::vector<std::string> FunctionNames() override {
    // Lua keeps no order of the globals; the line of a definition gives one.
    std::vector<std::pair<int, std::string>> found;
    for (const auto& [name, function] : Globals()) {
      const auto old = baseline_.find(name);
      if (old != baseline_.end() && old->second == function) continue;
      lua_getglobal(L_, name.c_str());
      lua_Debug ar;
      lua_getinfo(L_, ">S", &ar);
      found.emplace_back(ar.linedefined, name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& entry : found) names.push_back(std::move(entry.second));
    return names;
  }

 private:
  static LuaEngine* Of(lua_State* L) { return *static_cast<LuaEngine**>(lua_getextraspace(L)); }

  // ---- programs ----

  void LaunchThroughTheSystem() {
    lua_getglobal(L_, "os");
    lua_pushcfunction(L_, &Execute);
    lua_setfield(L_, -2, "execute");
    lua_pop(L_, 1);
    lua_getglobal(L_, "io");
    lua_pushcfunction(L_, &Popen);
    lua_setfield(L_, -2, "popen");
    lua_pop(L_, 1);
  }

  // The program's exit code once it has ended. A stop of the script ends the
  // program; the script itself stops at its next instructions.
  static uint32_t Reap(lua_State* L, bastrel::ChildProcess& process) {
    try {
      while (process.Wait(kWaitSliceMs) != bastrel::ChildProcess::Exited) {
        if (Of(L)->StopRequested()) process.Terminate(kStoppedExitCode);
      }
      uint32_t code = kStoppedExitCode;
      process.GetExitCode(code);
      return code;
    } catch (...) {
      return kStoppedExitCode;
    }
  }

  // os.execute([command]): the shell runs the command; no command asks
  // whether there is a shell.
  static int Execute(lua_State* L) {
    const char* command = luaL_optstring(L, 1, nullptr);
    if (command == nullptr) {
      lua_pushboolean(L, access(kShell, X_OK) == 0);
      return 1;
    }
    // Nothing here may be left to a Lua error's jump: C++ ends first.
    uint32_t code = 0;
    char error[512] = {};
    int errorCode = 0;
    {
      bastrel::StartupInfo startup;
      startup.stdInput = bastrel::StdStream::Null;  // never the monitor's input
      Started started = StartShell(command, startup);
      if (started.process) {
        code = Reap(L, *started.process);
      } else {
        snprintf(error, sizeof error, "%s", started.error.c_str());
        errorCode = started.code;
      }
    }
    if (error[0] != '\0') return PushFailure(L, error, errorCode);
    if (Of(L)->StopRequested()) return Stop(L);
    return PushExitResult(L, code);
  }

  // io.popen(command [, mode]): the shell runs the command with its output
  // ("r") or input ("w") on a pipe the returned file reads or writes.
  static int Popen(lua_State* L) {
    const char* command = luaL_checkstring(L, 1);
    const char* mode = luaL_optstring(L, 2, "r");
    luaL_argcheck(L, (mode[0] == 'r' || mode[0] == 'w') && mode[1] == '\0', 2, "invalid mode");
    const bool reading = mode[0] == 'r';
    auto* file = static_cast<PipeFile*>(lua_newuserdatauv(L, sizeof(PipeFile), 0));
    file->stream.f = nullptr;
    file->stream.closef = nullptr;  // closed until it is open
    file->process = nullptr;
    luaL_setmetatable(L, LUA_FILEHANDLE);
    char error[512] = {};
    int errorCode = 0;
    {
      bastrel::StartupInfo startup;
      startup.stdInput = reading ? bastrel::StdStream::Null : bastrel::StdStream::Pipe;
      startup.stdOutput = reading ? bastrel::StdStream::Pipe : bastrel::StdStream::Inherit;
      Started started = StartShell(command, startup);
      if (started.process) {
        // Ours alone from now on: closing the file is the end of the
        // program's input, or of the output it can write.
        const int fd = started.process->TakePipe(reading ? 1 : 0);
        FILE* stream = fd >= 0 ? fdopen(fd, mode) : nullptr;
        if (stream == nullptr) {
          errorCode = errno;
          snprintf(error, sizeof error, "%s", strerror(errorCode));
          if (fd >= 0) close(fd);
          Reap(L, *started.process);
        } else {
          file->process = new std::shared_ptr<bastrel::ChildProcess>(std::move(started.process));
          file->stream.f = stream;
          file->stream.closef = &ClosePipe;
        }
      } else {
        snprintf(error, sizeof error, "%s", started.error.c_str());
        errorCode = started.code;
      }
    }
    if (error[0] != '\0') return PushFailure(L, error, errorCode);
    return 1;
  }

  // The io library's close of a popen file: the results of the program.
  static int ClosePipe(lua_State* L) {
    auto* file = static_cast<PipeFile*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
    uint32_t code = kStoppedExitCode;
    {
      std::unique_ptr<std::shared_ptr<bastrel::ChildProcess>> process(file->process);
      file->process = nullptr;
      fclose(file->stream.f);
      if (process && *process) code = Reap(L, **process);
    }
    if (Of(L)->StopRequested()) return Stop(L);
    return PushExitResult(L, code);
  }

  // ---- os.exit ----

  void KeepTheProcess() {
    lua_getglobal(L_, "os");
    lua_pushcfunction(L_, &Exit);
    lua_setfield(L_, -2, "exit");
    lua_pop(L_, 1);
  }

  // os.exit([code [, close]]): the run ends with an error that names the
  // call; the script's own pcall cannot catch it for long (as a stop).
  static int Exit(lua_State* L) {
    LuaEngine* self = Of(L);
    if (self->exitText_.empty()) {
      std::string code;
      if (lua_isnoneornil(L, 1))
        code = "";
      else if (lua_type(L, 1) == LUA_TBOOLEAN)
        code = lua_toboolean(L, 1) ? "true" : "false";
      else if (lua_isinteger(L, 1))
        code = std::to_string(lua_tointeger(L, 1));
      else
        code = "...";
      self->exitText_ = "os.exit(" + code + ") ends only the script's run, not the program";
    }
    return Exited(L);
  }

  static int Exited(lua_State* L) {
    lua_sethook(L, &Hook, LUA_MASKCOUNT, 1);
    return luaL_error(L, "%s", Of(L)->exitText_.c_str());
  }

  // ---- confinement ----

  void WithholdNativeCode() {
    lua_getglobal(L_, "package");
    const int package = lua_gettop(L_);
    Withhold(package, "loadlib", "package.loadlib is");
    lua_getfield(L_, package, "searchers");
    const int searchers = lua_gettop(L_);
    // Lua files as text only; C libraries (searchers 3 and 4) not at all.
    lua_pushvalue(L_, package);
    lua_pushcclosure(L_, &SearchLuaText, 1);
    lua_rawseti(L_, searchers, 2);
    for (int i : {3, 4}) {
      lua_pushcfunction(L_, &NoCModules);
      lua_rawseti(L_, searchers, i);
    }
    lua_pop(L_, 1);

    TextOnly("load", 3);
    TextOnly("loadfile", 2);
    lua_pushcfunction(L_, &DoFileText);
    lua_setglobal(L_, "dofile");

    lua_pushnil(L_);
    lua_setglobal(L_, "debug");
    lua_getfield(L_, package, "loaded");
    lua_pushnil(L_);
    lua_setfield(L_, -2, "debug");
    lua_pop(L_, 2);
  }

  void Withhold(int table, const char* field, const char* what) {
    lua_pushstring(L_, what);
    lua_pushcclosure(L_, &Refuse, 1);
    lua_setfield(L_, table, field);
  }

  // A searcher's answer that it found nothing, and why.
  static int NoCModules(lua_State* L) {
    lua_pushfstring(L, kWithheld, "C modules are");
    return 1;
  }

  static int Refuse(lua_State* L) { return luaL_error(L, kWithheld, lua_tostring(L, lua_upvalueindex(1))); }

  // The global function loads with its mode argument (at that position)
  // made "t" whatever the script gave.
  void TextOnly(const char* name, int modeArgument) {
    lua_getglobal(L_, name);
    lua_pushinteger(L_, modeArgument);
    lua_pushcclosure(L_, &LoadText, 2);
    lua_setglobal(L_, name);
  }

  static int LoadText(lua_State* L) {
    const int mode = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
    if (lua_gettop(L) < mode) lua_settop(L, mode);
    lua_pushliteral(L, "t");
    lua_replace(L, mode);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
  }

  static int DoFileText(lua_State* L) {
    const char* name = luaL_optstring(L, 1, nullptr);
    lua_settop(L, 1);
    if (luaL_loadfilex(L, name, "t") != LUA_OK) return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
  }

  // require's searcher of Lua files, loading them as text only.
  static int SearchLuaText(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_getfield(L, lua_upvalueindex(1), "searchpath");
    lua_pushstring(L, name);
    lua_getfield(L, lua_upvalueindex(1), "path");
    if (lua_type(L, -1) != LUA_TSTRING) return luaL_error(L, "'package.path' must be a string");
    lua_call(L, 2, 2);
    if (lua_isnil(L, -2)) return 1;  // the list of files tried
    lua_pop(L, 1);
    const char* filename = lua_tostring(L, -1);
    if (luaL_loadfilex(L, filename, "t") != LUA_OK) {
      return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, filename, lua_tostring(L, -1));
    }
    lua_pushstring(L, filename);
    return 2;
  }

  static void Hook(lua_State* L, lua_Debug*) {
    if (Of(L)->StopRequested()) Stop(L);
    if (!Of(L)->exitText_.empty()) Exited(L);
  }

  static int Stop(lua_State* L) {
    // From now on at every instruction, so a script's own pcall cannot
    // swallow the stop for long.
    lua_sethook(L, &Hook, LUA_MASKCOUNT, 1);
    return luaL_error(L, "script stopped");
  }

  // Keeps the line of the error while the stack still shows where it was.
  static int MessageHandler(lua_State* L) {
    LuaEngine* self = Of(L);
    self->errorLine_ = -1;
    for (int level = 0;; ++level) {
      lua_Debug ar;
      if (lua_getstack(L, level, &ar) == 0) break;
      lua_getinfo(L, "Sl", &ar);
      if (ar.currentline > 0 && std::strcmp(ar.short_src, kChunkName + 1) == 0) {
        self->errorLine_ = ar.currentline - 1;
        break;
      }
    }
    if (lua_type(L, 1) != LUA_TSTRING) luaL_tolstring(L, 1, nullptr);
    return 1;
  }

  // Calls the function on top with no arguments, leaving results results.
  void Protected(int results) {
    lua_pushcfunction(L_, &MessageHandler);
    lua_insert(L_, -2);
    const int handler = lua_gettop(L_) - 1;
    const int status = lua_pcall(L_, 0, results, handler);
    lua_remove(L_, handler);
    if (status == LUA_OK) return;
    if (StopRequested()) {
      lua_pop(L_, 1);
      throw Interrupted();
    }
    ScriptError error;
    error.source = kRuntimeError;
    Split(lua_tostring(L_, -1), error);
    if (error.line < 0) error.line = errorLine_;
    lua_pop(L_, 1);
    // Whatever the script made of the error on its way out, the run ended
    // because it called os.exit.
    if (!exitText_.empty()) error.description = exitText_;
    throw ScriptException(std::move(error));
  }

  // "script:<line>: text" into its line and text.
  static void Split(const char* message, ScriptError& error) {
    std::string text = message != nullptr ? message : "";
    const size_t prefix = std::strlen(kChunkPrefix);
    if (text.compare(0, prefix, kChunkPrefix) == 0) {
      size_t end = prefix;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
      if (end > prefix && end < text.size() && text[end] == ':') {
        error.line = std::stoi(text.substr(prefix, end - prefix)) - 1;
        text.erase(0, end + 1);
        if (!text.empty() && text[0] == ' ') text.erase(0, 1);
      }
    }
    error.description = std::move(text);
  }

  Value Top() {
    switch (lua_type(L_, -1)) {
      case LUA_TNONE:
      case LUA_TNIL:
        return Value();
      case LUA_TBOOLEAN:
        return Value::Boolean(lua_toboolean(L_, -1) != 0);
      case LUA_TNUMBER:
        if (lua_isinteger(L_, -1) != 0) {
          const lua_Integer v = lua_tointeger(L_, -1);
          if (v >= INT32_MIN && v <= INT32_MAX) return Value::Int(static_cast<int32_t>(v));
          return Value::Real(static_cast<double>(v));
        }
        return Value::Real(lua_tonumber(L_, -1));
      case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L_, -1, &length);
        return Value::Str(std::string(text, length));
      }
      default:
        return Value::OtherType();
    }
  }

  // The global functions by name.
  std::map<std::string, const void*> Globals() {
    std::map<std::string, const void*> out;
    lua_pushglobaltable(L_);
    lua_pushnil(L_);
    while (lua_next(L_, -2) != 0) {
      if (lua_type(L_, -2) == LUA_TSTRING && lua_type(L_, -1) == LUA_TFUNCTION) {
        out.emplace(lua_tostring(L_, -2), lua_topointer(L_, -1));
      }
      lua_pop(L_, 1);
    }
    lua_pop(L_, 1);
    return out;
  }

  lua_State* L_ = nullptr;
  int chunk_ = LUA_NOREF;
  bool parsed_ = false;
  bool started_ = false;
  int errorLine_ = -1;
  // Set by the script's os.exit: the run's error from then on.
  std::string exitText_;
  std::map<std::string, const void*> baseline_;
};

}  // namespace

std::unique_ptr<Engine> CreateLuaEngine() { return std::make_unique<LuaEngine>(); }

}  // namespace scripting
