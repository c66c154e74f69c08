// The script engines the script check and the script alert run: "JScript"
// (also "JavaScript") on Duktape and "Lua" on Lua 5.4, chosen by name in any
// letter case. Every engine is its own interpreter; one engine is used by one
// thread at a time, but any thread may interrupt it.
//
// A source is compiled (Parse), its top level run once (Start; it defines
// the functions), and then functions are called by name with no arguments.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace scripting {

// What a function returned.
struct Value {
  enum class Type { Empty, Int32, Double, String, Bool, Other };

  Type type = Type::Empty;
  int32_t integer = 0;
  double number = 0.0;
  bool boolean = false;
  std::string text;

  static Value Int(int32_t v) {
    Value r;
    r.type = Type::Int32;
    r.integer = v;
    return r;
  }
  static Value Real(double v) {
    Value r;
    r.type = Type::Double;
    r.number = v;
    return r;
  }
  static Value Str(std::string v) {
    Value r;
    r.type = Type::String;
    r.text = std::move(v);
    return r;
  }
  static Value Boolean(bool v) {
    Value r;
    r.type = Type::Bool;
    r.boolean = v;
    return r;
  }
  static Value OtherType() {
    Value r;
    r.type = Type::Other;
    return r;
  }
  // Numbers that are whole and fit 32 bits are integers, the rest doubles.
  static Value FromNumber(double v);
};

// A syntax or run-time error of a script. Lines and columns count from 0;
// -1 when the engine does not know. source says what kind of error it is
// ("JScript compilation error", "Lua runtime error", ...).
struct ScriptError {
  int line = -1;
  int column = -1;
  std::string source;
  std::string description;
};

class ScriptException : public std::runtime_error {
 public:
  explicit ScriptException(ScriptError e) : std::runtime_error(e.description), error(std::move(e)) {}
  ScriptError error;
};

// The engine that was asked for does not exist here.
class EngineNotInstalled : public std::runtime_error {
 public:
  explicit EngineNotInstalled(const std::string& language);
  std::string language;
};

// The running script was stopped (Interrupt or the continue check).
class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("The script was stopped.") {}
};

class Engine {
 public:
  virtual ~Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The canonical name: "JScript" or "Lua".
  virtual const char* Language() const = 0;
  // Compiles a source; a syntax error is a ScriptException. Once per engine.
  virtual void Parse(const std::string& source) = 0;
  // Runs the parsed source's top level (once; later calls do nothing).
  virtual void Start() = 0;
  // After Start: whether the script defines a function of that name.
  virtual bool HasFunction(const std::string& name) = 0;
  // After Start: calls a function with no arguments.
  virtual Value Call(const std::string& name) = 0;
  // After Start: the functions the script defined, in the order of their
  // definitions.
  virtual std::vector<std::string> FunctionNames() = 0;

  // Any thread: the running script (and any later one) ends with
  // Interrupted soon after.
  void Interrupt() { interrupted_.store(true); }
  // Asked now and then on the running thread; false stops the script as
  // Interrupt does. Set before running.
  void SetContinueCheck(std::function<bool()> check) { continueCheck_ = std::move(check); }
  // For the engines' own hooks.
  bool StopRequested() const { return interrupted_.load() || (continueCheck_ && !continueCheck_()); }

 protected:
  Engine() = default;

 private:
  std::atomic<bool> interrupted_{false};
  std::function<bool()> continueCheck_;
};

// Makes the engine for a language name; EngineNotInstalled for any other
// name ("VBScript" among them).
std::unique_ptr<Engine> CreateEngine(const std::string& language);
// The canonical names of the engines CreateEngine makes, for the lists a
// user picks a language from.
std::vector<std::string> InstalledLanguages();

std::unique_ptr<Engine> CreateDuktapeEngine();
std::unique_ptr<Engine> CreateLuaEngine();

}  // namespace scripting
