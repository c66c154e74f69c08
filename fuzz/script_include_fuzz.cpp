// The include directives of a script check ("%include:<file>%"), with the
// files they name: the input is the main source and then up to eight files,
// separated by NUL bytes, written as "0" to "7" into the run's folder (the
// current folder, so a script names them as they stand). The first byte
// chooses whether the assembled script is also parsed (Lua or JScript),
// which maps the engine's error line back through the includes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/script_host.h"
#include "core/model/check_data.h"
#include "memory_file.h"
#include "require.h"
#include "system/error.h"

namespace {

constexpr int kFiles = 8;

void WriteFile(const std::string& name, std::string_view text) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) abort();
  for (size_t done = 0; done < text.size();) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote <= 0) abort();
    done += static_cast<size_t>(wrote);
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (::chdir(RunFolder().c_str()) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int language = data[0] % 3;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t nul = input.find('\0');
    parts.push_back(input.substr(0, nul));
    if (nul == std::string_view::npos || parts.size() > kFiles) break;
    input.remove_prefix(nul + 1);
  }
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = std::to_string(i);
    if (static_cast<size_t>(i) + 1 < parts.size()) {
      WriteFile(name, parts[static_cast<size_t>(i) + 1]);
    } else {
      ::unlink(name.c_str());
    }
  }

  _data::ScriptData script;
  script.put_ScriptLanguage4313(language == 1 ? "Lua" : "JScript");
  script.put_SourceCode4314(std::string(parts[0]));
  script.put_MainFunction4315("main");
  ScriptHost host(script);
  std::string source;
  try {
    source = host.AssembleSource();
  } catch (const std_error::Error&) {
    return 0;
  }
  FUZZ_REQUIRE(source.size() <= ScriptHost::kMaxSourceSize);
  int lines = 0;
  for (char c : source) lines += c == '\n' ? 1 : 0;
  for (const auto& include : host.Includes()) {
    FUZZ_REQUIRE(include.firstLine >= 1 && include.firstLine <= include.endLine && include.endLine <= lines + 2);
  }
  // Every line of the assembled source maps to a line of a file it came from.
  // (The first and the last lines: an assembled source may hold millions.)
  for (int line = -1; line <= lines + 1; line = line == 2000 ? std::max(line + 1, lines - 10) : line + 1) {
    int outerLine = 0;
    int fileLine = 0;
    std::string fileName;
    host.MapSourceLine(line, outerLine, fileLine, fileName);
    if (line < 0) continue;
    FUZZ_REQUIRE(fileLine >= 0 && outerLine >= 0);
    bool known = fileName.empty();
    for (const auto& include : host.Includes()) known = known || include.fileName == fileName;
    FUZZ_REQUIRE(known);
    scripting::ScriptError error;
    error.line = line;
    error.source = "fuzz";
    (void)host.FormatError(error);
  }
  if (language != 0) {
    try {
      (void)host.EnumFunctions(nullptr);
    } catch (const std_error::Error&) {
    }
  }
  return 0;
}
