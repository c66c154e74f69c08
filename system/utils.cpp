#include "utils.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "process_launcher.h"
#include "text.h"

extern char** environ;

namespace bastrel {

namespace {

// Bounds of one expansion: far above what a real field holds.
constexpr int kMaxReplacements = 256;
constexpr size_t kMaxExpandedLength = 1 << 20;

bool LookupVariable(const std::string& name, std::string& value) {
  if (const char* exact = std::getenv(name.c_str())) {
    value = exact;
    return true;
  }
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* eq = std::strchr(*entry, '=');
    if (eq != nullptr && EqualsNoCase(std::string_view(*entry, eq - *entry), name)) {
      value = eq + 1;
      return true;
    }
  }
  return false;
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) ++count;
  return count;
}

}  // namespace

std::string Utils::ReplaceEnvironmentVariables(const char* text, int flag) {
  std::string result = text ? text : "";
  int replacements = 0;
  size_t open = result.find('%');
  while (open != std::string::npos) {
    size_t close = result.find('%', open + 1);
    if (close == std::string::npos) break;
    std::string name = result.substr(open + 1, close - open - 1);
    std::string value;
    if (name.empty() || name.find('=') != std::string::npos || !LookupVariable(name, value)) {
      open = close;  // the closing mark may open the next reference
      continue;
    }
    if (flag) value = ReplaceAll(value, "\\", "\\\\");
    std::string reference = "%" + name + "%";
    size_t grown = result.size() + CountOf(result, reference) * value.size();
    if (++replacements > kMaxReplacements || grown > kMaxExpandedLength) break;
    result = ReplaceAll(result, reference, value);
    // A "%" brought in by the value is scanned too.
    open = result.find('%', open);
    if (open == std::string::npos) open = result.find('%');
  }
  return result;
}

void Utils::ShellOpenFile(const char* path) {
  // The opener finds the program for the file's type itself. The path stays
  // one word whatever it holds: anything but letters, digits and "/._-" is
  // escaped.
  std::string commandLine = "xdg-open ";
  for (const char* p = path ? path : ""; *p != '\0'; ++p) {
    bool plain = std::isalnum(static_cast<unsigned char>(*p)) || std::strchr("/._-", *p) != nullptr;
    if (!plain) commandLine += '\\';
    commandLine += *p;
  }
  if (path == nullptr || *path == '\0') commandLine += "''";
  // Not waited for: the opener may run the program in the foreground. The
  // launcher reaps it once it ends.
  ProcessInformation started;
  CreateProcess(nullptr, commandLine.c_str(), 0, nullptr, nullptr, StartupInfo{}, started);
}

}  // namespace bastrel
