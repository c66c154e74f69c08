// Wave files built byte by byte for the tests, and a folder to put them in.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace wave_test {

inline std::string U16(uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
inline std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }

// A chunk; with a declared size it is written as given, without a pad byte.
inline std::string Chunk(const std::string& id, const std::string& body, int64_t declared = -1) {
  uint32_t size = declared < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(declared);
  std::string out = id + U32(size) + body;
  if (declared < 0 && body.size() % 2 != 0) out += '\0';
  return out;
}

inline std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, int blockAlign = -1) {
  uint32_t block = blockAlign < 0 ? channels * (bits / 8u) : static_cast<uint32_t>(blockAlign);
  return Chunk("fmt ", U16(tag) + U16(channels) + U32(rate) + U32(rate * block) + U16(block) + U16(bits));
}

inline std::string ExtensibleFmt(uint16_t subTag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t validBits,
                                 bool standardGuid = true) {
  uint32_t block = channels * (bits / 8u);
  std::string guid = U16(subTag) + std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  if (!standardGuid) guid[10] = 0x11;
  return Chunk("fmt ", U16(0xFFFE) + U16(channels) + U32(rate) + U32(rate * block) + U16(block) + U16(bits) + U16(22) +
                           U16(validBits) + U32(0x3F) + guid);
}

inline std::string Riff(const std::string& chunks) {
  return "RIFF" + U32(uint32_t(4 + chunks.size())) + "WAVE" + chunks;
}

// Sample bytes that differ from frame to frame, so a lost or moved piece shows.
inline std::string Samples(size_t bytes, unsigned seed = 1) {
  std::string out(bytes, '\0');
  uint32_t x = seed * 2654435761u + 12345;
  for (size_t i = 0; i < bytes; ++i) {
    x = x * 1103515245u + 12345;
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

inline std::string Wave(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const std::string& samples) {
  return Riff(Fmt(tag, channels, rate, bits) + Chunk("data", samples));
}

// A fresh folder, removed with what it holds.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/soundtest.XXXXXX";
    char* made = mkdtemp(tmpl);
    EXPECT_NE(made, nullptr);
    if (made != nullptr) path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  static std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

}  // namespace wave_test
