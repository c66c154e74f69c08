/*
 * Picks a script engine by language name and sorts a script's numbers into integers and doubles.
 */
#include "platform/scripting/script_engine.h"

#include <strings.h>

#include <cmath>
#include <limits>

namespace scripting {

// The range is tested before the cast, because converting a double that int32_t cannot hold is
// undefined: 7.0 becomes the integer 7, while 2147483648.0 stays a double.
Value Value::FromNumber(double v) {
  // -0 stays a double: it is no integer a script wrote.
  if (std::isfinite(v) && std::trunc(v) == v && v >= std::numeric_limits<int32_t>::min() &&
      v <= std::numeric_limits<int32_t>::max() && !(v == 0.0 && std::signbit(v))) {
    return Int(static_cast<int32_t>(v));
  }
  return Real(v);
}

EngineNotInstalled::EngineNotInstalled(const std::string& name)
    : std::runtime_error("The script engine \"" + name + "\" is not installed."), language(name) {}

std::unique_ptr<Engine> CreateEngine(const std::string& language) {
  const char* name = language.c_str();
  if (strcasecmp(name, "JScript") == 0 || strcasecmp(name, "JavaScript") == 0) return CreateDuktapeEngine();
  if (strcasecmp(name, "Lua") == 0) return CreateLuaEngine();
  throw EngineNotInstalled(language);
}

// The alias JavaScript is accepted by CreateEngine but not listed.
std::vector<std::string> InstalledLanguages() { return {"JScript", "Lua"}; }

}  // namespace scripting
