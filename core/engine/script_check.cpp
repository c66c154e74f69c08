// The script check: runs the main function of its script and judges the
// value it returns.
#include <strings.h>

#include "core/engine/script_host.h"
#include "core/engine/type_runs.h"
#include "system/text.h"

namespace {

[[noreturn]] void Fail(const std::string& text) { throw std_error::Error(text, 0, std_error::SEVERITY_ERROR); }

}  // namespace

void JudgeScriptResult(const std::string& function, const scripting::Value& result) {
  using Type = scripting::Value::Type;
  const char* name = function.c_str();
  switch (result.type) {
    case Type::Empty:
      // Fail never returns, so this case needs no break and cannot run on into the Int32 test.
      Fail(bastrel::Format("Function '%s' returns nothing", name));
    case Type::Int32:
      if (result.integer == 0) Fail(bastrel::Format("Function '%s' returns %d", name, result.integer));
      return;
    case Type::Double:
      // Just zero fails, and -0.0 compares equal to it; 0.001 and -2.5 pass.
      if (result.number == 0.0) Fail(bastrel::Format("Function '%s' returns %e", name, result.number));
      return;
    case Type::String:
      // Case is ignored, but nothing is trimmed or converted to a number: "TRUE" passes, while
      // "1", " true" and an empty string fail.
      if (strcasecmp(result.text.c_str(), "success") != 0 && strcasecmp(result.text.c_str(), "true") != 0) {
        Fail(bastrel::Format("Function '%s' returns '%s'", name, result.text.c_str()));
      }
      return;
    case Type::Bool:
      if (!result.boolean) Fail(bastrel::Format("Function '%s' returns false", name));
      return;
    default:
      // A type without a rule above fails the check instead of passing unnoticed.
      Fail(bastrel::Format("Function '%s' returns unexpected type", name));
  }
}

void RunScriptCheck(ScriptProto& check) {
  ScriptHost host(check);
  // Run has released the process-wide script turn before the value is judged; a script error or a
  // stop leaves Run as an exception, so nothing is judged then.
  JudgeScriptResult(check.get_MainFunction4315(), host.Run());
}
