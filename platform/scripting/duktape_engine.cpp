// "JScript" on Duktape. The compiled source stays at the bottom of the value
// stack; everything else a call pushes is popped before it returns.
#include <cstdio>
#include <cstdlib>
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
    duk_push_string(ctx_, "script");
    if (duk_pcompile_lstring_filename(ctx_, 0, source.data(), source.size()) != 0) Throw(kCompileError);
    parsed_ = true;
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

  // Turns the error on top of the stack into the exception; pops it.
  [[noreturn]] void Throw(const char* kind) {
    if (StopRequested()) {
      duk_pop(ctx_);
      throw Interrupted();
    }
    ScriptError error;
    error.source = kind;
    if (duk_is_error(ctx_, -1) != 0) {
      duk_get_prop_string(ctx_, -1, "lineNumber");
      if (duk_is_number(ctx_, -1) != 0) error.line = duk_get_int(ctx_, -1) - 1;
      duk_pop(ctx_);
    }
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
