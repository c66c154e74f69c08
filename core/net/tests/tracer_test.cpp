/*
 * Checks protocol traces from the masking of a single line up to files shared by several sessions.
 * The stream tests feed blocks that break lines at awkward places and compare the text that comes
 * out, both while the tracer lives and after its destructor has written the rest. The file tests
 * work in a temporary folder or on /dev/full and read failures back from the collected log events.
 */
#include "core/net/tracer.h"

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/peers/proto_peers.h"

namespace {

using peers_test::EventCollector;
using peers_test::ReadFile;
using peers_test::TempDir;

// The concealed flag matters where no pattern masks the line. A concealed "PASS secret" still
// keeps its command, while a concealed "AUTH LOGIN" has nothing to mask after the mechanism and
// becomes "****" as a whole. "PASSWORD" stays verbatim because the pattern needs a blank after
// "PASS".
TEST(TracerMaskTest, CredentialsAreMaskedAndTheRestStaysVerbatim) {
  struct Case {
    const char* line;
    bool concealed;
    const char* traced;
  } cases[] = {
      {"PASS hunter2\r\n", false, "PASS ****\r\n"},
      {"pass hunter2\n", false, "pass ****\n"},
      {"AUTH PLAIN AGFsaWNlAHNlY3JldA==\r\n", false, "AUTH PLAIN ****\r\n"},
      {"AUTH LOGIN\r\n", false, "AUTH LOGIN\r\n"},
      {"Authorization: Basic YWxpY2U6c2VjcmV0\r\n", false, "Authorization: Basic ****\r\n"},
      {"proxy-authorization: Digest username=\"a\", response=\"0f\"\r\n", false,
       "proxy-authorization: Digest ****\r\n"},
      {"WWW-Authenticate: Basic realm=\"x\"\r\n", false, "WWW-Authenticate: Basic realm=\"x\"\r\n"},
      {"YWxpY2U=\r\n", true, "****\r\n"},
      {"YWxpY2U=", true, "****"},
      {"PASS secret\r\n", true, "PASS ****\r\n"},
      {"AUTH LOGIN\r\n", true, "****\r\n"},
      {"MAIL FROM:<a@b>\r\n", false, "MAIL FROM:<a@b>\r\n"},
      {"PASSWORD is not a command\n", false, "PASSWORD is not a command\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(StreamTracer::MaskLine(c.line, c.concealed), c.traced) << c.line;
}

TEST(StreamTracerTest, WholeLinesAreWrittenWhateverTheBlocks) {
  // Not owned by the tracer, since the text is read again after the tracer is gone.
  auto* out = new std::ostringstream;
  {
    StreamTracer tracer(out, false);
    // A secret split over three blocks is still recognised as one line.
    for (const char* block : {"220 ready\r\nUSER bob\r\nPA", "SS sec", "ret\r\n331 ok\r\n", "QUIT"}) {
      // The held-back text grows from "PA" to "PASS sec" and then to "PASS secret\r\n", and is
      // masked when that line feed arrives.
      tracer.Trace(block, static_cast<int>(strlen(block)));
    }
    EXPECT_EQ(out->str(), "220 ready\r\nUSER bob\r\nPASS ****\r\n331 ok\r\n");  // QUIT waits for its end
  }
  EXPECT_EQ(out->str(), "220 ready\r\nUSER bob\r\nPASS ****\r\n331 ok\r\nQUIT");
  delete out;
}

TEST(StreamTracerTest, ConcealedLinesAndTheChain) {
  auto* first = new std::ostringstream;
  auto* second = new std::ostringstream;
  // This handle keeps the second tracer, and with it the stream it owns, alive after the inner
  // block; first dies with its tracer and must be read inside.
  stdl::aptr<Tracer> next(new StreamTracer(second, true));
  {
    StreamTracer tracer(first, true, next);
    tracer.Trace("334 VXNlcm5hbWU6\r\n", 18);
    tracer.ConcealNextLine();
    // One announcement covers one line: "Ym9i" is hidden and "235 ok" in the same block is not.
    tracer.Trace("Ym9i\r\n235 ok\r\n", 14);
    tracer.Trace(nullptr, 5);
    tracer.Trace("x", 0);
    EXPECT_EQ(first->str(), "334 VXNlcm5hbWU6\r\n****\r\n235 ok\r\n");
  }
  // The next tracer got the same bytes and the same concealment.
  EXPECT_EQ(second->str(), "334 VXNlcm5hbWU6\r\n****\r\n235 ok\r\n");
}

TEST(StreamTracerTest, AnOverlongLineIsWrittenBeforeItEnds) {
  std::ostringstream out;
  StreamTracer tracer(&out, false);
  // 8192 + 10 bytes exceed the limit, so the head goes out at once. The "bc" that follows
  // continues that line, and the PASS line after it is masked as a new one.
  std::string head(StreamTracer::kMaxLine + 10, 'a');
  tracer.Trace(head.data(), static_cast<int>(head.size()));
  EXPECT_EQ(out.str(), head);
  tracer.Trace("bc\r\nPASS x\r\n", 12);
  EXPECT_EQ(out.str(), head + "bc\r\nPASS ****\r\n");

  // A secret line that grows too long keeps its masked head only.
  std::ostringstream hidden;
  StreamTracer secret(&hidden, false);
  // With its five leading characters this is 8197 bytes, over the limit without a line feed. Of
  // the later "ppp\r\n" just the line ending is written.
  std::string pass = "PASS " + std::string(StreamTracer::kMaxLine, 'p');
  secret.Trace(pass.data(), static_cast<int>(pass.size()));
  secret.Trace("ppp\r\n250 ok\r\n", 13);
  EXPECT_EQ(hidden.str(), "PASS ****\r\n250 ok\r\n");
}

TEST(FileTracerTest, AppendsToTheFile) {
  TempDir dir;
  const std::string path = dir / "ftp.log";
  {
    FileTracer tracer(path.c_str());
    tracer.Trace("220 first\r\n", 11);
  }
  {
    // Opens the file that the first tracer created; appending without truncation keeps the first
    // line.
    FileTracer tracer(path.c_str());
    tracer.Trace("220 second\r\n", 12);
  }
  std::string text;
  ASSERT_TRUE(ReadFile(path, &text));
  EXPECT_EQ(text, "220 first\r\n220 second\r\n");
}

TEST(FileTracerTest, AFileThatCannotBeOpenedThrowsWithThePath) {
  TempDir dir;
  // Opening creates a missing file but not a missing folder, so this path fails.
  const std::string path = dir / "missing/smtp.log";
  try {
    FileTracer tracer(path.c_str());
    FAIL() << "opened " << path;
  } catch (const FileTracer::TraceFileOpenError& e) {
    EXPECT_NE(std::string(e.Message()).find("Failed to open file '" + path + "'"), std::string::npos) << e.Message();
    EXPECT_EQ(e.Severity(), std_error::SEVERITY_WARNING);
  }
}

TEST(FileTracerTest, CreateProtocolTracerLogsAnOpenFailureAndGivesNone) {
  TempDir dir;
  EventCollector events;
  EXPECT_FALSE(CreateProtocolTracer(dir / "missing", "smtp.log", true));
  auto logged = events.Items('G', "TRACE");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].Message().find("Failed to open file '" + dir / "missing/smtp.log" + "'"), std::string::npos)
      << logged[0].Message();

  // A disabled trace returns before any file is opened, so the count of logged events at the end
  // is still one.
  EXPECT_FALSE(CreateProtocolTracer(dir.Path(), "smtp.log", false));
  stdl::aptr<Tracer> tracer = CreateProtocolTracer(dir.Path(), "ftp.log", true);
  ASSERT_TRUE(tracer);
  tracer->Trace("220 x\n", 6);
  tracer = nullptr;
  std::string text;
  ASSERT_TRUE(ReadFile(dir / "ftp.log", &text));
  EXPECT_EQ(text, "220 x\n");
  EXPECT_EQ(events.Items('G', "TRACE").size(), 1u);
}

TEST(FileTracerTest, AFailingWriteIsLoggedAndDoesNotReachTheSession) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  EventCollector events;
  // /dev/full opens normally and refuses writes with a "no space" error, so the failure comes from
  // Trace and not from the constructor.
  FileTracer tracer("/dev/full");
  EXPECT_NO_THROW(tracer.Trace("220 x\r\n", 7));
  auto logged = events.Items('S', "TRACE");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].Severity(), std_error::SEVERITY_WARNING);
  EXPECT_NE(logged[0].Message().find("/dev/full"), std::string::npos) << logged[0].Message();
}

TEST(FileTracerTest, SessionsTracingAtOnceDoNotMixInsideALine) {
  TempDir dir;
  const std::string path = dir / "http.log";
  constexpr int kThreads = 4;
  constexpr int kLines = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it; path may be a reference because the
    // threads are joined before it goes away.
    threads.emplace_back([&path, t] {
      FileTracer tracer(path.c_str());
      const std::string line = std::string(100 + t * 37, static_cast<char>('a' + t)) + "\r\n";
      for (int i = 0; i < kLines; ++i) {
        // Blocks that end inside a line, as the socket hands them over.
        tracer.Trace(line.data(), 7);
        // The first seven bytes hold no line feed and wait in the tracer; this block completes the
        // line, which is then written in one piece.
        tracer.Trace(line.data() + 7, static_cast<int>(line.size()) - 7);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::string text;
  ASSERT_TRUE(ReadFile(path, &text));
  std::istringstream in(text);
  std::string line;
  int count[kThreads] = {};
  while (std::getline(in, line)) {
    ASSERT_FALSE(line.empty());
    const int t = line[0] - 'a';
    ASSERT_TRUE(t >= 0 && t < kThreads) << line.substr(0, 20);
    // Thread t writes its own letter at its own length (100, 137, 174 or 211), so a foreign piece
    // inside a line changes a letter or the length.
    ASSERT_EQ(line, std::string(100 + t * 37, line[0]) + "\r");
    ++count[t];
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(count[t], kLines);
}

}  // namespace
