/*
 * Drives the socket streams over a loopback connection: the stream works on our end while the test
 * handles the other end as a plain descriptor. The first tests compare the bytes on both sides,
 * the next ones check how a timeout, a close and a reset show in the state bits and in LastError.
 * The last two abort a NetOperation and expect the stop to leave the stream as an exception.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "core/net/net_error.h"
#include "core/net/net_operation.h"
#include "core/net/sockstream.h"
#include "system/aptr.h"
#include "tests/support/peers/net_peers.h"
#include "tests/support/wait_for.h"

namespace {

// A connected pair: our TcpSocket and the peer's plain descriptor.
struct Connection {
  peers_test::Listener listener;
  TcpSocket socket;
  int peer = -1;
  Connection() {
    // Connect can finish before Accept is called, because the kernel completes the handshake in
    // the listen backlog; so one thread can do both in this order.
    socket.Connect("127.0.0.1", listener.Port(), 20000);
    peer = listener.Accept();
  }
};

struct Recorder {
  std::string bytes;
  void Trace(const char* data, int length) { bytes.append(data, length); }
};

}  // namespace

TEST(SockStream, LinesBothWaysAndTrace) {
  Connection c;
  ASSERT_GE(c.peer, 0);
  iosockstream stream(c.socket);
  stream.sockbuf()->SetTimeout(20, 0);
  // Tracers travel in the library's shared handle.
  stdl::aptr<Recorder> recorder(new Recorder);
  stream.sockbuf()->SetTracer(recorder);

  ASSERT_EQ(write(c.peer, "220 ready\r\n250 ok\r\n", 19), 19);
  std::string line;
  ASSERT_TRUE(std::getline(stream, line));
  EXPECT_EQ(line, "220 ready\r");
  ASSERT_TRUE(std::getline(stream, line));
  EXPECT_EQ(line, "250 ok\r");

  stream << "HELO host\r\n" << std::flush;
  EXPECT_TRUE(stream.good());
  EXPECT_EQ(peers_test::ReadExactly(c.peer, 11), "HELO host\r\n");
  // The trace holds the dialogue as it passed.
  EXPECT_EQ(recorder->bytes, "220 ready\r\n250 ok\r\nHELO host\r\n");

  stream.sockbuf()->SetTracer(stdl::aptr<Recorder>());
  stream << "QUIT\r\n" << std::flush;
  EXPECT_EQ(peers_test::ReadExactly(c.peer, 6), "QUIT\r\n");
  EXPECT_EQ(recorder->bytes, "220 ready\r\n250 ok\r\nHELO host\r\n") << "no trace once removed";
}

TEST(SockStream, LargeWriteArrivesWhole) {
  Connection c;
  ASSERT_GE(c.peer, 0);
  std::string data;
  for (int i = 0; data.size() < 300000; ++i) data += std::to_string(i) + ",";
  std::string received;
  // The peer must read while we write: once the socket buffers are full, the flush waits for room.
  // The join makes received complete before the checks look at it.
  std::thread reader([&] { received = peers_test::ReadExactly(c.peer, data.size()); });
  osockstream stream(c.socket);
  stream.sockbuf()->SetTimeout(20, 0);
  stream << data << std::flush;
  reader.join();
  EXPECT_TRUE(stream.good());
  EXPECT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == data);
}

TEST(SockStream, TimeOutIsEndOfFileAndSocketErrorIsBad) {
  Connection c;
  ASSERT_GE(c.peer, 0);
  isockstream stream(c.socket);
  stream.sockbuf()->SetTimeout(0, 50);
  EXPECT_EQ(stream.get(), std::char_traits<char>::eof());
  EXPECT_TRUE(stream.eof());
  EXPECT_FALSE(stream.bad()) << "no data in time is not a socket error";
  EXPECT_EQ(stream.sockbuf()->LastError(), nullptr);

  // The timeout left eofbit set, and with it the next get() would fail without asking the buffer.
  stream.clear();
  close(c.peer);
  stream.sockbuf()->SetTimeout(20, 0);
  EXPECT_EQ(stream.get(), std::char_traits<char>::eof());
  EXPECT_TRUE(stream.bad());
  ASSERT_NE(stream.sockbuf()->LastError(), nullptr);
  EXPECT_EQ(stream.sockbuf()->LastError()->Code(), 10057u);
}

TEST(SockStream, WriteToResetPeerFailsWithoutEndingTheProcess) {
  Connection c;
  ASSERT_GE(c.peer, 0);
  // Lingering switched on with a time of zero makes close() send a reset instead of an orderly
  // end.
  linger reset{1, 0};
  setsockopt(c.peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(c.peer);
  osockstream stream(c.socket);
  stream.sockbuf()->SetTimeout(20, 0);
  // A flush may still succeed before the reset is noticed, so the loop runs until the stream
  // fails. A write to such a socket can raise SIGPIPE, which by default ends the process.
  for (int i = 0; i < 1000 && stream.good(); ++i) stream << "data\r\n" << std::flush;
  EXPECT_TRUE(stream.bad());
  ASSERT_NE(stream.sockbuf()->LastError(), nullptr);
  const uint32_t code = stream.sockbuf()->LastError()->Code();
  EXPECT_TRUE(code == 10054u || code == 10053u || code == 10057u) << code;
}

TEST(SockStream, StopDuringReadReachesTheCaller) {
  Connection c;
  ASSERT_GE(c.peer, 0);
  std::atomic<uint32_t> worker{0};
  std::atomic<bool> done{false};
  std::string outcome;
  std::thread thread([&] {
    NetOperation operation(600000);
    // Published after the operation exists, so the abort cannot come before there is something to
    // abort.
    worker = CurrentThreadId();
    iosockstream stream(c.socket);
    stream.sockbuf()->SetTimeout(600, 0);
    std::string line;
    try {
      // Standard stream functions normally catch what the buffer throws and set badbit, so
      // "returned" would mean that the stop got lost in the stream.
      std::getline(stream, line);
      outcome = "returned";
    } catch (const std_error::TerminateEvent&) {
      outcome = "terminated";
    } catch (...) {
      outcome = "other exception";
    }
    done = true;
  });
  ASSERT_TRUE(support_test::WaitFor([&] { return worker != 0 && peers_test::IsBlocked(worker); }));
  ASSERT_TRUE(AbortNetOperation(worker));
  // A join would hang on a thread still stuck in the read, so a stop that fails ends the process
  // with a message.
  if (!support_test::WaitFor([&] { return done.load(); })) {
    fprintf(stderr, "FAILED: the stop did not end the stream read\n");
    std::abort();
  }
  thread.join();
  EXPECT_EQ(outcome, "terminated");
}

TEST(SockStream, StopDuringFlushReachesTheCaller) {
  Connection c;
  ASSERT_GE(c.peer, 0);
  NetOperation operation(250);
  osockstream stream(c.socket);
  stream.sockbuf()->SetTimeout(20, 0);
  stream << "pending";
  operation.Abort();
  EXPECT_THROW(stream << std::flush, std_error::TerminateEvent);
}
