// "Lua" on Lua 5.4. The compiled chunk is kept in the registry until Start
// runs it; a count hook asks StopRequested while Lua code runs.
#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "platform/scripting/script_engine.h"

namespace scripting {
namespace {

constexpr const char* kCompileError = "Lua compilation error";
constexpr const char* kRuntimeError = "Lua runtime error";
// The chunk's name, as Lua puts it in front of messages ("script:3: ...").
constexpr const char* kChunkName = "=script";
constexpr const char* kChunkPrefix = "script:";
// Instructions between two looks at the stop flag.
constexpr int kHookCount = 1000;

class LuaEngine : public Engine {
 public:
  LuaEngine() {
    L_ = luaL_newstate();
    if (L_ == nullptr) throw std::runtime_error("The Lua engine could not be started.");
    *static_cast<LuaEngine**>(lua_getextraspace(L_)) = this;
    luaL_openlibs(L_);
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

  static void Hook(lua_State* L, lua_Debug*) {
    LuaEngine* self = Of(L);
    if (!self->StopRequested()) return;
    // From now on at every instruction, so a script's own pcall cannot
    // swallow the stop for long.
    lua_sethook(L, &Hook, LUA_MASKCOUNT, 1);
    luaL_error(L, "script stopped");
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
  std::map<std::string, const void*> baseline_;
};

}  // namespace

std::unique_ptr<Engine> CreateLuaEngine() { return std::make_unique<LuaEngine>(); }

}  // namespace scripting
