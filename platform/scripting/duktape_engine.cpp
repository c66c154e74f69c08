// "JScript" on Duktape. The compiled source stays at the bottom of the value
// stack; everything else a call pushes is popped before it returns.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "duktape.h"
#include "platform/scripting/script_engine.h"

// Duktape asks this now and then while a script runs (our build's execution
// time-out check); true ends the script with a RangeError.
extern "C" int corvane_duk_exec_timeout(void* udata) {
  return udata != nullptr && static_cast<const scripting::Engine*>(udata)->StopRequested() ? 1 : 0;
}

namespace scripting {
namespace {

constexpr const char* kCompileError = "JScript compilation error";
constexpr const char* kRuntimeError = "JScript runtime error";

// Only for errors outside a protected call, which we never make.
void Fatal(void*, const char* message) {
  std::fprintf(stderr, "JScript engine: fatal error: %s\n", message != nullptr ? message : "");
  std::abort();
}

class DuktapeEngine : public Engine {
 public:
  DuktapeEngine() {
    ctx_ = duk_create_heap(nullptr, nullptr, nullptr, static_cast<Engine*>(this), &Fatal);
    if (ctx_ == nullptr) throw std::runtime_error("The JScript engine could not be started.");
    baseline_ = Globals();
  }
  ~DuktapeEngine() override { duk_destroy_heap(ctx_); }

  const char* Language() const override { return "JScript"; }

  void Parse(const std::string& source) override {
    if (parsed_) throw std::logic_error("The script was parsed already.");
    Complaint complaint = Compile(source.data(), source.size(), true);
    if (!complaint.failed) {
      parsed_ = true;
      return;
    }
    ScriptError error;
    error.source = kCompileError;
    error.line = complaint.line;
    error.column = SyntaxErrorColumn(source, complaint);
    error.description = std::move(complaint.text);
    throw ScriptException(std::move(error));
  }

  void Start() override {
    if (!parsed_) throw std::logic_error("No script was parsed.");
    if (started_) return;
    started_ = true;
    duk_dup(ctx_, 0);
    if (duk_pcall(ctx_, 0) != DUK_EXEC_SUCCESS) Throw(kRuntimeError);
    duk_pop(ctx_);
  }

  bool HasFunction(const std::string& name) override {
    duk_get_global_lstring(ctx_, name.data(), name.size());
    const bool is = duk_is_function(ctx_, -1) != 0;
    duk_pop(ctx_);
    return is;
  }

  Value Call(const std::string& name) override {
    duk_get_global_lstring(ctx_, name.data(), name.size());
    if (duk_pcall(ctx_, 0) != DUK_EXEC_SUCCESS) Throw(kRuntimeError);
    Value result = Top();
    duk_pop(ctx_);
    return result;
  }

  std::vector<std::string> FunctionNames() override {
    std::vector<std::string> names;
    for (const auto& [name, function] : Globals()) {
      bool known = false;
      for (const auto& old : baseline_) known = known || (old.first == name && old.second == function);
      if (!known) names.push_back(name);
    }
    return names;
  }

 private:
  // The functions of the global object, in the order their names came.
  std::vector<std::pair<std::string, void*>> Globals() {
    std::vector<std::pair<std::string, void*>> out;
    duk_push_global_object(ctx_);
    duk_enum(ctx_, -1, DUK_ENUM_OWN_PROPERTIES_ONLY | DUK_ENUM_INCLUDE_NONENUMERABLE);
    while (duk_next(ctx_, -1, 1) != 0) {
      if (duk_is_function(ctx_, -1) != 0) out.emplace_back(duk_get_string(ctx_, -2), duk_get_heapptr(ctx_, -1));
      duk_pop_2(ctx_);
    }
    duk_pop_2(ctx_);
    return out;
  }

  Value Top() {
    switch (duk_get_type(ctx_, -1)) {
      case DUK_TYPE_NONE:
      case DUK_TYPE_UNDEFINED:
        return Value();
      case DUK_TYPE_BOOLEAN:
        return Value::Boolean(duk_get_boolean(ctx_, -1) != 0);
      case DUK_TYPE_NUMBER:
        return Value::FromNumber(duk_get_number(ctx_, -1));
      case DUK_TYPE_STRING: {
        duk_size_t length = 0;
        const char* text = duk_get_lstring(ctx_, -1, &length);
        return Value::Str(std::string(text, length));
      }
      default:
        return Value::OtherType();
    }
  }

  // The line (from 0) of the error on top of the stack; -1 when it has none.
  int ErrorLine() {
    int line = -1;
    if (duk_is_error(ctx_, -1) != 0) {
      duk_get_prop_string(ctx_, -1, "lineNumber");
      if (duk_is_number(ctx_, -1) != 0) line = duk_get_int(ctx_, -1) - 1;
      duk_pop(ctx_);
    }
    return line;
  }

  // How a compile of text went: the error's text, its line (from 0) and its
  // message without the place Duktape appends (" (line 3)", " (line 3, end
  // of input)"); atEnd when the tokens read had reached the end of the text.
  struct Complaint {
    bool failed = false;
    bool atEnd = false;
    int line = -1;
    std::string message;
    std::string text;
  };

  // keep leaves the compiled function on the stack.
  Complaint Compile(const char* text, size_t length, bool keep = false) {
    Complaint complaint;
    duk_push_string(ctx_, "script");
    if (duk_pcompile_lstring_filename(ctx_, 0, text, length) == 0) {
      if (!keep) duk_pop(ctx_);
      return complaint;
    }
    complaint.failed = true;
    complaint.line = ErrorLine();
    complaint.text = duk_safe_to_string(ctx_, -1);
    duk_pop(ctx_);
    complaint.message = complaint.text;
    const size_t place = complaint.message.rfind(" (line ");
    if (place != std::string::npos) {
      complaint.atEnd = complaint.message.find("end of input", place) != std::string::npos;
      complaint.message.erase(place);
    }
    return complaint;
  }

  static bool IsWordByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' ||
           c >= 0x80;
  }

  // The column (in characters, from 0) of the token whose last byte is at
  // last, in the line that begins at lineStart: a name or number, a quoted
  // string, else the one character.
  static int TokenColumn(const std::string& source, size_t lineStart, size_t last) {
    size_t at = last;
    const auto c = static_cast<unsigned char>(source[last]);
    if (IsWordByte(c)) {
      while (at > lineStart && IsWordByte(static_cast<unsigned char>(source[at - 1]))) --at;
    } else if (c == '"' || c == '\'' || c == '`') {
      for (size_t i = last; i > lineStart; --i) {
        if (source[i - 1] == source[last] && (i < 2 || i - 1 == lineStart || source[i - 2] != '\\')) {
          at = i - 1;
          break;
        }
      }
    }
    int column = 0;
    for (size_t i = lineStart; i < at; ++i) {
      if ((static_cast<unsigned char>(source[i]) & 0xC0) != 0x80) ++column;
    }
    return column;
  }

  // Duktape tells a syntax error's line but not its column. The token it
  // stopped at is found by compiling ever longer beginnings of that line:
  // a beginning that ends inside or right after that token fails the same
  // way "at the end of input", and the first that fails so with text left
  // over ends one character past it. A character the lexer refuses fails
  // so at once, without the beginning before it failing the same way.
  // None such: the token ends the line. -1 when it cannot be told (or would
  // take too long to find).
  int SyntaxErrorColumn(const std::string& source, const Complaint& error) {
    if (error.line < 0) return -1;
    size_t lineStart = 0;
    for (int line = 0; line < error.line; ++line) {
      lineStart = source.find('\n', lineStart);
      if (lineStart == std::string::npos) return -1;
      ++lineStart;
    }
    size_t lineEnd = source.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = source.size();
    // Each try compiles all the text before it.
    constexpr uint64_t kBudget = uint64_t{64} << 20;
    uint64_t spent = 0;
    bool stopsThere = false;
    bool before = false;  // the beginning one shorter failed the same way
    for (size_t end = lineStart + 1; end <= lineEnd; ++end) {
      spent += end;
      if (spent > kBudget) return -1;
      const Complaint tried = Compile(source.data(), end);
      const bool same = tried.failed && tried.line == error.line && tried.message == error.message;
      if (same && !tried.atEnd) return TokenColumn(source, lineStart, before ? end - 2 : end - 1);
      stopsThere = stopsThere || same;
      before = same;
    }
    if (!stopsThere) return -1;
    size_t last = lineEnd;
    while (last > lineStart && (source[last - 1] == ' ' || source[last - 1] == '\t' || source[last - 1] == '\r')) {
      --last;
    }
    return last == lineStart ? 0 : TokenColumn(source, lineStart, last - 1);
  }

  // Turns the error on top of the stack into the exception; pops it.
  [[noreturn]] void Throw(const char* kind) {
    if (StopRequested()) {
      duk_pop(ctx_);
      throw Interrupted();
    }
    ScriptError error;
    error.source = kind;
    error.line = ErrorLine();
    error.description = duk_safe_to_string(ctx_, -1);
    duk_pop(ctx_);
    throw ScriptException(std::move(error));
  }

  duk_context* ctx_ = nullptr;
  bool parsed_ = false;
  bool started_ = false;
  std::vector<std::pair<std::string, void*>> baseline_;
};

}  // namespace

std::unique_ptr<Engine> CreateDuktapeEngine() { return std::make_unique<DuktapeEngine>(); }

}  // namespace scripting
