// A settings package as corvane-receive-options reads it from another
// machine, fed in pieces of varying size as a pipe hands them over. The
// reader's promises: a file's path reaches the receiver only absolute,
// without ".." or a zero byte; its bytes are exactly the length its record
// gave; nothing passes the limits; a refusal says why. A package it takes
// whole, written again, reads back the same.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/model/options_transfer.h"
#include "require.h"

namespace {

using transfer::Kind;

// Checks what the reader hands over, as the receiver would take it.
class Checker : public transfer::PackageSink {
 public:
  std::string OnKind(Kind) override { return std::string(); }
  std::string OnSettings(const std::string& text) override {
    FUZZ_REQUIRE(text.size() <= transfer::kSettingsLimit);
    return std::string();
  }
  std::string OnFile(size_t index, const std::string& path, uint64_t size) override {
    FUZZ_REQUIRE(index == ++files_);
    FUZZ_REQUIRE(!path.empty() && path[0] == '/' && path.size() <= transfer::kPathLimit);
    FUZZ_REQUIRE(path.find('\0') == std::string::npos);
    FUZZ_REQUIRE(("/" + path + "/").find("/../") == std::string::npos);
    FUZZ_REQUIRE(size <= transfer::kPackageLimit);
    left_ = size;
    return std::string();
  }
  std::string OnData(const char*, size_t size) override {
    FUZZ_REQUIRE(size > 0 && size <= left_);
    left_ -= size;
    return std::string();
  }
  std::string OnFileEnd() override {
    FUZZ_REQUIRE(left_ == 0);
    return std::string();
  }
  std::string OnAutostart(bool) override { return std::string(); }
  std::string OnRestart() override { return std::string(); }

 private:
  size_t files_ = 0;
  uint64_t left_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte sets how the bytes come: in pieces of 1 to 256.
  const size_t piece = static_cast<size_t>(data[0]) + 1;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t at = 0;
  Checker checker;
  std::string error;
  const bool whole = transfer::ReadPackage(
      [&](char* buffer, size_t room) {
        const size_t n = std::min({room, piece, bytes.size() - at});
        std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return static_cast<ssize_t>(n);
      },
      checker, error);
  FUZZ_REQUIRE(whole == error.empty());
  // A refusal fits one answer line.
  const std::string line = transfer::FormatStep({transfer::StepResult::kFailed, "copying settings", error});
  FUZZ_REQUIRE(line.find('\0') == std::string::npos && line.find('\n') == line.size() - 1);
  if (!whole) return 0;
  transfer::OptionsPackage package, again;
  FUZZ_REQUIRE(transfer::Decode(bytes, package, error));
  FUZZ_REQUIRE(transfer::Decode(transfer::Encode(package), again, error));
  FUZZ_REQUIRE(again.kind == package.kind && again.registry == package.registry && again.files == package.files &&
               again.autostart == package.autostart && again.restart == package.restart);
  return 0;
}
