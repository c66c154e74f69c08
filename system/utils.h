// Text services for the fields of checks and alerts.
#pragma once

#include <string>

namespace bastrel {

class Utils {
 public:
  // Expands %NAME% references to environment variables. A name is looked
  // up as written, then ignoring case (texts written for Windows say %temp%
  // or %Temp%). With flag non-zero every backslash of an inserted value is
  // doubled. Unknown names and lone "%" stay as they are. A value that
  // refers back to itself would expand without end: expansion stops after
  // a bounded number of replacements or once the text grows past a bound,
  // and the text as it stands then is returned. A null text gives "".
  static std::string ReplaceEnvironmentVariables(const char* text, int flag);

  // Opens the file with the program the desktop associates with it
  // (xdg-open, started directly, never through a shell). Returns once the
  // opener has started; a failure to start it throws SystemError.
  static void ShellOpenFile(const char* path);
};

}  // namespace bastrel
