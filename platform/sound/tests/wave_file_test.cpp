#include "platform/sound/wave_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/sound/tests/wave_bytes.h"
#include "system/last_error.h"
#include "system/system_error.h"

namespace {

using namespace wave_test;
using sound::SampleType;
using sound::WaveFile;

std::string ReadAll(WaveFile& wave) {
  std::string out(wave.DataBytes(), '\0');
  int64_t frames = wave.ReadFrames(out.data(), wave.Frames());
  EXPECT_EQ(frames, static_cast<int64_t>(wave.Frames()));
  return out;
}

struct Layout {
  const char* name;
  std::string bytes;
  std::string samples;
  uint16_t tag;
  bool extensible;
  uint16_t channels;
  uint32_t rate;
  uint16_t bits;
  uint16_t validBits;
  SampleType type;
};

TEST(WaveFileTest, ReadsEveryPlayedLayout) {
  const std::string s7 = Samples(7), s64 = Samples(64, 2), s48 = Samples(48, 3);
  const std::vector<Layout> cases = {
      {"8-bit mono, odd size", Wave(1, 1, 8000, 8, s7), s7, 1, false, 1, 8000, 8, 8, SampleType::Unsigned8},
      {"16-bit stereo", Wave(1, 2, 44100, 16, s64), s64, 1, false, 2, 44100, 16, 16, SampleType::Signed16},
      {"24-bit mono", Wave(1, 1, 48000, 24, s48), s48, 1, false, 1, 48000, 24, 24, SampleType::Signed24},
      {"32-bit stereo", Wave(1, 2, 96000, 32, s64), s64, 1, false, 2, 96000, 32, 32, SampleType::Signed32},
      {"float stereo", Wave(3, 2, 44100, 32, s64), s64, 3, false, 2, 44100, 32, 32, SampleType::Float32},
      {"double mono", Wave(3, 1, 22050, 64, s64), s64, 3, false, 1, 22050, 64, 64, SampleType::Float64},
      {"extensible 24 in 32, 6 channels", Riff(ExtensibleFmt(1, 6, 48000, 32, 24) + Chunk("data", s48)), s48, 1, true,
       6, 48000, 32, 24, SampleType::Signed32},
      {"extensible float", Riff(ExtensibleFmt(3, 2, 48000, 32, 0) + Chunk("data", s64)), s64, 3, true, 2, 48000, 32, 32,
       SampleType::Float32},
      {"format chunk with an empty extension",
       Riff(Chunk("fmt ", U16(1) + U16(2) + U32(8000) + U32(32000) + U16(4) + U16(16) + U16(0)) + Chunk("data", s64)),
       s64, 1, false, 2, 8000, 16, 16, SampleType::Signed16},
      {"odd chunk before the data, list after it",
       Riff(Fmt(1, 2, 8000, 16) + Chunk("junk", "abc") + Chunk("data", s64) + Chunk("LIST", "INFOxxxx")), s64, 1, false,
       2, 8000, 16, 16, SampleType::Signed16},
      {"data before format", Riff(Chunk("data", s64) + Fmt(1, 2, 8000, 16)), s64, 1, false, 2, 8000, 16, 16,
       SampleType::Signed16},
      {"RIFF size of 0", "RIFF" + U32(0) + "WAVE" + Fmt(1, 1, 8000, 16) + Chunk("data", s64), s64, 1, false, 1, 8000,
       16, 16, SampleType::Signed16},
  };
  TempDir dir;
  for (const Layout& c : cases) {
    SCOPED_TRACE(c.name);
    WaveFile wave;
    std::string error;
    ASSERT_TRUE(wave.Open(dir.Write("a.wav", c.bytes), &error)) << error;
    EXPECT_EQ(bastrel::GetLastError(), 0u);
    const sound::WaveFormat& f = wave.Format();
    EXPECT_EQ(f.formatTag, c.tag);
    EXPECT_EQ(f.extensible, c.extensible);
    EXPECT_EQ(f.channels, c.channels);
    EXPECT_EQ(f.sampleRate, c.rate);
    EXPECT_EQ(f.bitsPerSample, c.bits);
    EXPECT_EQ(f.validBits, c.validBits);
    EXPECT_EQ(f.blockAlign, c.channels * c.bits / 8);
    EXPECT_EQ(f.sampleType, c.type);
    EXPECT_FALSE(wave.DataClamped());
    EXPECT_EQ(wave.DataBytes(), c.samples.size());
    EXPECT_EQ(ReadAll(wave), c.samples);
  }
}

TEST(WaveFileTest, ReadsInPiecesUpToTheEnd) {
  TempDir dir;
  const std::string samples = Samples(40);  // ten stereo 16-bit frames
  WaveFile wave;
  ASSERT_TRUE(wave.Open(dir.Write("a.wav", Wave(1, 2, 8000, 16, samples) + "trailing")));
  std::string got;
  char buffer[16];
  for (int64_t n; (n = wave.ReadFrames(buffer, 3)) > 0;) got.append(buffer, static_cast<size_t>(n) * 4);
  EXPECT_EQ(got, samples);
  EXPECT_EQ(wave.ReadFrames(buffer, 3), 0);
  wave.Rewind();
  EXPECT_EQ(wave.ReadFrames(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 16), samples.substr(0, 16));
}

TEST(WaveFileTest, DataClaimingMoreThanTheFileIsClampedToWholeFrames) {
  struct Case {
    const char* name;
    std::string bytes;
    uint64_t dataBytes;
    bool clamped;
  };
  const std::string s = Samples(501);
  const std::vector<Case> cases = {
      {"cut short", Riff(Fmt(1, 2, 8000, 16) + Chunk("data", s, 1000)), 500, true},
      {"huge size", Riff(Fmt(1, 2, 8000, 16) + Chunk("data", s.substr(0, 8), 0xFFFFFFFF)), 8, true},
      {"part of a frame", Riff(Fmt(1, 2, 8000, 16) + Chunk("data", s.substr(0, 7))), 4, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaveFile wave;
    ASSERT_TRUE(wave.Open(dir.Write("a.wav", c.bytes)));
    EXPECT_EQ(wave.DataBytes(), c.dataBytes);
    EXPECT_EQ(wave.DataClamped(), c.clamped);
    EXPECT_EQ(ReadAll(wave), s.substr(0, c.dataBytes));
  }
}

TEST(WaveFileTest, RefusesDamagedAndUnsupportedFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t code;
  };
  const std::string data = Chunk("data", Samples(16));
  const std::vector<Case> cases = {
      {"empty file", "", bastrel::ERR_INVALID_DATA},
      {"not RIFF at all", "This is just some text, long enough.", bastrel::ERR_INVALID_DATA},
      {"RIFF but not WAVE", "RIFF" + U32(4) + "AVI " + Fmt(1, 1, 8000, 16) + data, bastrel::ERR_INVALID_DATA},
      {"no format chunk", Riff(data), bastrel::ERR_INVALID_DATA},
      {"no data chunk", Riff(Fmt(1, 1, 8000, 16)), bastrel::ERR_INVALID_DATA},
      {"format chunk too short", Riff(Chunk("fmt ", std::string(14, '\1')) + data), bastrel::ERR_INVALID_DATA},
      {"format chunk past the end", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16).substr(8), 0xFFFFFFF0)),
       bastrel::ERR_INVALID_DATA},
      {"huge chunk hides the data", Riff(Fmt(1, 1, 8000, 16) + Chunk("LIST", "abcd", 0xFFFFFFF0) + data),
       bastrel::ERR_INVALID_DATA},
      {"no channels", Riff(Fmt(1, 0, 8000, 16, 2) + data), bastrel::ERR_INVALID_DATA},
      {"rate of 0", Riff(Fmt(1, 1, 0, 16) + data), bastrel::ERR_INVALID_DATA},
      {"block size wrong", Riff(Fmt(1, 2, 8000, 16, 2) + data), bastrel::ERR_INVALID_DATA},
      {"extensible header too short", Riff(Fmt(0xFFFE, 1, 8000, 16) + data), bastrel::ERR_INVALID_DATA},
      {"more valid bits than the sample", Riff(ExtensibleFmt(1, 1, 8000, 16, 24) + data), bastrel::ERR_INVALID_DATA},
      {"ADPCM", Riff(Fmt(2, 1, 8000, 16) + data), bastrel::ERR_NOT_SUPPORTED},
      {"MP3", Riff(Fmt(0x55, 1, 8000, 16) + data), bastrel::ERR_NOT_SUPPORTED},
      {"extensible with a foreign GUID", Riff(ExtensibleFmt(1, 1, 8000, 16, 16, false) + data),
       bastrel::ERR_NOT_SUPPORTED},
      {"extensible wrapping ADPCM", Riff(ExtensibleFmt(2, 1, 8000, 16, 16) + data), bastrel::ERR_NOT_SUPPORTED},
      {"12-bit PCM", Riff(Fmt(1, 1, 8000, 12, 2) + data), bastrel::ERR_NOT_SUPPORTED},
      {"16-bit float", Riff(Fmt(3, 1, 8000, 16) + data), bastrel::ERR_NOT_SUPPORTED},
      {"nine channels", Riff(Fmt(1, 9, 8000, 16) + data), bastrel::ERR_NOT_SUPPORTED},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaveFile wave;
    std::string error;
    bastrel::SetLastError(0);
    EXPECT_FALSE(wave.Open(dir.Write("bad.wav", c.bytes), &error));
    EXPECT_EQ(bastrel::GetLastError(), c.code);
    EXPECT_NE(error.find("bad.wav"), std::string::npos) << error;
    EXPECT_EQ(wave.Frames(), 0u);
  }
}

TEST(WaveFileTest, PathsThatAreNoWaveFile) {
  TempDir dir;
  const std::string fifo = dir.Path() + "/fifo.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    uint32_t code;
    const char* text;
  };
  const std::vector<Case> cases = {
      {dir.Path() + "/missing.wav", bastrel::ERR_FILE_NOT_FOUND, "The system cannot find the file specified."},
      {dir.Path(), bastrel::ERR_DIRECTORY, "The directory name is invalid."},
      // A pipe with no writer would hold the caller for ever if it were opened for reading.
      {fifo, bastrel::ERR_NOT_SUPPORTED, "The request is not supported."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    WaveFile wave;
    EXPECT_FALSE(wave.Open(c.path));
    EXPECT_EQ(bastrel::GetLastError(), c.code);
    EXPECT_STREQ(bastrel::SystemError().Message(), c.text);
  }
}

}  // namespace
