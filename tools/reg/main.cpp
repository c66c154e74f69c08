// corvane-reg: reads and sets what the monitor and the service keep in the
// registry, as .reg text.
//   corvane-reg export KEY [FILE]   the key and everything below it
//   corvane-reg import FILE         ("-": standard input)
// CORVANE_USER_HIVE and CORVANE_MACHINE_HIVE select other hive files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/model/archive.h"
#include "core/model/reg_text.h"
#include "system/atomic_file.h"
#include "system/error.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: corvane-reg export KEY [FILE]\n"
          "       corvane-reg import FILE\n"
          "KEY is a root (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT or HKCU, HKLM, HKCR)\n"
          "and a path, e.g. HKLM\\SYSTEM\\CurrentControlSet\\Services\\Corvane\\Parameters\n");
  return 2;
}

int Fail(const std::string& what) {
  fprintf(stderr, "corvane-reg: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "export" && (argc == 3 || argc == 4)) {
    std::string text, error;
    if (regtext::Export(argv[2], text, error) != 0) return Fail(error);
    if (argc == 3 || strcmp(argv[3], "-") == 0) {
      fwrite(text.data(), 1, text.size(), stdout);
      return fflush(stdout) == 0 ? 0 : Fail("cannot write the standard output");
    }
    try {
      // An export holds the stored passwords: a new file is its owner's alone.
      bastrel::AtomicFile::Replace(argv[3], text.data(), text.size(), bastrel::kPrivateFileMode);
    } catch (const std_error::Error& e) {
      return Fail(std::string(argv[3]) + ": " + e.Message());
    }
    return 0;
  }
  if (command == "import" && argc == 3) {
    std::stringstream content;
    if (strcmp(argv[2], "-") == 0) {
      content << std::cin.rdbuf();
    } else {
      std::ifstream in(argv[2], std::ios::binary);
      if (!in) return Fail(std::string(argv[2]) + ": " + strerror(errno));
      content << in.rdbuf();
    }
    std::string error;
    if (!regtext::Import(content.str(), error)) return Fail(std::string(argv[2]) + ": " + error);
    return 0;
  }
  return Usage();
}
