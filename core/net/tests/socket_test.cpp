/*
 * Runs TCP sockets against listeners on the loopback address and checks the NetOperation records
 * that let one thread stop another's network wait. A record is registered for the thread that
 * creates it; when it is aborted, that thread's wait ends with TerminateEvent, while ordinary
 * failures arrive as ESocket. The tests of a stop give the worker waits of many minutes, so that
 * only the stop can end them in time. If a worker still hangs, the process is aborted, because
 * joining it would block for good.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/net/net_error.h"
#include "core/net/net_operation.h"
#include "core/net/socket.h"
#include "tests/support/peers/net_peers.h"
#include "tests/support/wait_for.h"

namespace {

// A listener whose accept queue is full: further connects get no answer.
struct SilentPort {
  // Nothing accepts from this listener, so connections stay in its queue and go on taking up room.
  peers_test::Listener listener{0};
  std::vector<std::unique_ptr<TcpSocket>> fillers;
  SilentPort() {
    // The first connects fill the queue (or are dropped already); the
    // kernel drops the SYNs that follow.
    for (int i = 0; i < 3; ++i) {
      auto filler = std::make_unique<TcpSocket>();
      // A time-out here is expected and only means that the queue is already full. At 50 ms each,
      // the three attempts cost at most about 150 ms.
      try {
        filler->Connect("127.0.0.1", listener.Port(), 50);
      } catch (const ESocket&) {
      }
      // The sockets are kept open, since closing them could change the state the test relies on.
      fillers.push_back(std::move(filler));
    }
  }
};

struct Outcome {
  std::atomic<bool> done{false};
  std::atomic<bool> terminated{false};
  // A plain string is enough: the worker writes it, and the test reads it only after the join.
  std::string other;
};

// Runs work on a worker that holds a network record with a slice far longer
// than the test's bound, so only the wake-up can end its wait in time.
void AbortWorkerWhileBlocked(const std::function<void()>& work) {
  std::atomic<uint32_t> worker{0};
  Outcome outcome;
  std::thread thread([&] {
    NetOperation operation(600000);
    // Published after the record exists, so whoever sees the id can also find the record.
    worker = CurrentThreadId();
    try {
      work();
      outcome.other = "returned";
    } catch (const std_error::TerminateEvent&) {
      outcome.terminated = true;
    } catch (const std_error::Error& e) {
      outcome.other = e.Message();
    }
    outcome.done = true;
  });
  // The stop has to come while the worker is blocked. If it came earlier, the worker would notice
  // it before waiting and the wake-up would not be tested.
  ASSERT_TRUE(support_test::WaitFor([&] { return worker != 0 && peers_test::IsBlocked(worker); }));
  // Another thread can read the record's slice by the worker's id.
  EXPECT_EQ(GetNetOperationTimeout(worker), 600000);
  EXPECT_TRUE(AbortNetOperation(worker));
  bool ended = support_test::WaitFor([&] { return outcome.done.load(); });
  if (!ended) {
    // The worker would block the test run for good.
    fprintf(stderr, "FAILED: the stop did not end the worker's wait\n");
    std::abort();
  }
  thread.join();
  EXPECT_TRUE(outcome.terminated) << outcome.other;
}

}  // namespace

TEST(NetOperation, TableOfRecords) {
  EXPECT_EQ(GetNetOperationTimeout(), -1);
  EXPECT_FALSE(IsNetOperationAborted());
  // Without a record there is nothing to stop, and the call says so.
  EXPECT_FALSE(AbortNetOperation(CurrentThreadId()));
  {
    NetOperation first(250);
    EXPECT_EQ(first.ThreadId(), CurrentThreadId());
    EXPECT_EQ(GetNetOperationTimeout(), 250);
    EXPECT_EQ(GetNetOperationTimeout(CurrentThreadId()), 250);
    {
      auto second = std::make_unique<NetOperation>(100);  // replaces the first
      EXPECT_EQ(GetNetOperationTimeout(), 100);
      first.Abort();
      EXPECT_FALSE(IsNetOperationAborted()) << "the replaced record is not the thread's any more";
      second->Abort();
      EXPECT_TRUE(IsNetOperationAborted());
    }
    // Releasing the second record does not bring the first back, although that one still exists:
    // the thread has no record now.
    EXPECT_EQ(GetNetOperationTimeout(), -1);
  }
  {
    // Releasing an older record must not unregister the newer one.
    auto older = std::make_unique<NetOperation>(250);
    NetOperation newer(300);
    older.reset();
    // A record that goes away removes only its own entry.
    EXPECT_EQ(GetNetOperationTimeout(), 300);
  }
  EXPECT_EQ(GetNetOperationTimeout(), -1);
}

TEST(NetOperation, StopOutlivesTheReleasedRecord) {
  // A stopper that gave up waiting releases the record; the worker, still
  // running, must stay stopped instead of waiting without a record.
  peers_test::Listener listener;
  TcpSocket socket;
  socket.Connect("127.0.0.1", listener.Port(), 20000);
  // Owned outside the worker, so the test can release it while the worker is still running.
  std::unique_ptr<NetOperation> record;
  std::atomic<bool> registered{false}, released{false}, done{false};
  std::string outcome;
  std::thread worker([&] {
    record = std::make_unique<NetOperation>(600000);
    registered = true;
    // Holds the worker back until the record is gone, so the wait below starts without one and
    // must find the stop by other means.
    support_test::WaitFor([&] { return released.load(); });
    try {
      socket.WaitReady(Socket::WaitRead, 600, 0);
      outcome = "returned";
    } catch (const std_error::TerminateEvent&) {
      outcome = "terminated";
    }
    done = true;
  });
  ASSERT_TRUE(support_test::WaitFor([&] { return registered.load(); }));
  // Read before the reset, as the record is needed for it.
  const uint32_t id = record->ThreadId();
  record->Abort();
  record.reset();
  EXPECT_EQ(GetNetOperationTimeout(id), -1) << "gone from the table";
  released = true;
  if (!support_test::WaitFor([&] { return done.load(); })) {
    fprintf(stderr, "FAILED: the released record's stop was forgotten\n");
    std::abort();
  }
  worker.join();
  EXPECT_EQ(outcome, "terminated");
}

TEST(NetOperation, AbortedRecordEndsEveryWaitAtOnce) {
  peers_test::Listener listener;
  TcpSocket socket;
  socket.Connect("127.0.0.1", listener.Port(), 20000);
  NetOperation operation(250);
  // A wait that runs out without a stop is a plain time-out.
  operation.SetTimeout(20);
  EXPECT_FALSE(socket.WaitReady(Socket::WaitRead, 0, 60));
  // From here on the stop stays in force: it is not used up by the first wait that throws, and
  // even a wait with a time-out of 0 throws instead of looking at the socket.
  operation.Abort();
  EXPECT_THROW(socket.WaitReady(Socket::WaitRead, 600, 0), std_error::TerminateEvent);
  EXPECT_THROW(socket.WaitReady(Socket::WaitRead, 0, 0), std_error::TerminateEvent);
  EXPECT_THROW(ThrowIfNetOperationAborted(), std_error::TerminateEvent);
}

// Records give their wake-up descriptors back for later waits: a stopped
// record's must not cut a later wait short, and a later record's stop must
// still wake its wait.
TEST(NetOperation, GivenBackDescriptorsCarryNoStopAndStillWake) {
  peers_test::Listener listener;
  TcpSocket socket;
  socket.Connect("127.0.0.1", listener.Port(), 20000);
  // Several rounds, so that a descriptor given back by a stopped record can be taken up again by a
  // later one.
  for (int round = 0; round < 3; ++round) {
    {
      NetOperation stopped(250);
      EXPECT_FALSE(socket.WaitReady(Socket::WaitRead, 0, 0));
      stopped.Abort();
      EXPECT_THROW(socket.WaitReady(Socket::WaitRead, 0, 0), std_error::TerminateEvent);
      stopped.ReleaseWakeDescriptor();
    }
    NetOperation clean(250);
    EXPECT_FALSE(socket.WaitReady(Socket::WaitRead, 0, 30)) << "round " << round;
    clean.ReleaseWakeDescriptor();
  }
  // The other direction: after all those rounds, the stop of a new record on another thread still
  // has to wake its wait.
  AbortWorkerWhileBlocked([&] { socket.WaitReady(Socket::WaitRead, 600, 0); });
}

TEST(TcpSocket, ConnectsToOpenPort) {
  peers_test::Listener listener;
  TcpSocket socket;
  EXPECT_FALSE(socket.IsBlocking());
  socket.Connect("127.0.0.1", listener.Port(), 20000);
  EXPECT_EQ(socket.GetPeerAddress()->Port(), listener.Port());
  EXPECT_EQ(socket.GetPeerAddress()->GetAddressText(), "127.0.0.1");
  auto local = socket.GetLocalAddress();
  EXPECT_EQ(local->GetAddressText(), "127.0.0.1");
  EXPECT_NE(local->Port(), 0);
  EXPECT_EQ(socket.GetLocalAddress(), local) << "kept after the first request";
}

TEST(TcpSocket, RefusedPortIsAnErrorNotASuccess) {
  // In non-blocking mode a refused connect also makes the socket ready, so the result has to be
  // asked for after the wait. Otherwise the refusal would pass for a success.
  for (bool blocking : {false, true}) {
    TcpSocket socket;
    socket.SetBlocking(blocking);
    try {
      socket.Connect("127.0.0.1", peers_test::ClosedPort(), 20000);
      ADD_FAILURE() << "connected to a closed port, blocking " << blocking;
    } catch (const ESocket& e) {
      // The codes follow the Winsock numbers and not errno, also on a POSIX system.
      EXPECT_EQ(e.Code(), 10061u);
      EXPECT_STREQ(e.Message(), "Connection refused");
    }
    EXPECT_THROW(socket.GetPeerAddress(), ESocket) << "the peer is dropped after a failure";
  }
}

TEST(TcpSocket, ConnectOnlyConnectsAndKeepsNoPeer) {
  peers_test::Listener listener;
  TcpSocket socket;
  socket.ConnectOnly(SocketAddress("127.0.0.1", listener.Port()), 20000);
  // The peer is not recorded here, so the local port serves as proof: it is set once the connect
  // has gone through.
  EXPECT_NE(socket.GetLocalAddress()->Port(), 0) << "connected";
  EXPECT_THROW(socket.GetPeerAddress(), ESocket);

  TcpSocket refused;
  try {
    refused.ConnectOnly(SocketAddress("127.0.0.1", peers_test::ClosedPort()), 20000);
    ADD_FAILURE() << "connected to a closed port";
  } catch (const ESocket& e) {
    EXPECT_EQ(e.Code(), 10061u);
  }
}

TEST(TcpSocket, UnansweredConnectTimesOut) {
  SilentPort silent;
  TcpSocket socket;
  try {
    socket.Connect("127.0.0.1", silent.listener.Port(), 200);
    FAIL() << "connected to a port that never answers";
  } catch (const ESocket& e) {
    EXPECT_EQ(e.Code(), 10060u);
    EXPECT_STREQ(e.Message(), "Connection timed out");
  }
}

TEST(TcpSocket, StopDuringConnectEndsQuietly) {
  SilentPort silent;
  // The connect's own time-out is ten minutes, so it cannot end the wait before the stop does.
  AbortWorkerWhileBlocked([&] {
    TcpSocket socket;
    socket.Connect("127.0.0.1", silent.listener.Port(), 600000);
  });
}

TEST(TcpSocket, StopDuringReadEndsQuietly) {
  peers_test::Listener listener;
  TcpSocket socket;
  socket.Connect("127.0.0.1", listener.Port(), 20000);
  // The connection is accepted but nothing is ever sent, which leaves the stop as the only thing
  // that can end the read.
  ASSERT_GE(listener.Accept(), 0);
  AbortWorkerWhileBlocked([&] { socket.WaitReady(Socket::WaitRead, 600, 0); });
}

TEST(TcpSocket, SendAndReceive) {
  peers_test::Listener listener;
  TcpSocket socket;
  socket.Connect("127.0.0.1", listener.Port(), 20000);
  int peer = listener.Accept();
  ASSERT_GE(peer, 0);

  EXPECT_EQ(socket.Send("hello", 5), 5);
  EXPECT_EQ(peers_test::ReadExactly(peer, 5), "hello");

  char buffer[16];
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer), 0) << "nothing there: would block";
  EXPECT_FALSE(socket.WaitReady(Socket::WaitRead, 0, 0)) << "a time-out of 0 looks once";

  ASSERT_EQ(write(peer, "world", 5), 5);
  ASSERT_TRUE(socket.WaitReady(Socket::WaitRead, 20, 0));
  std::string received;
  // TCP keeps no message bounds, so the five bytes may arrive in pieces.
  while (received.size() < 5) {
    int n = socket.Receive(buffer, sizeof buffer);
    received.append(buffer, n);
    if (received.size() < 5) {
      ASSERT_TRUE(socket.WaitReady(Socket::WaitRead, 20, 0));
    }
  }
  EXPECT_EQ(received, "world");

  // A receive that gets nothing because the peer closed is an error.
  close(peer);
  // A close makes the socket readable too, so the wait succeeds and only the receive reports the
  // end. That is how it differs from the 0 that means nothing has arrived yet.
  ASSERT_TRUE(socket.WaitReady(Socket::WaitRead, 20, 0));
  try {
    socket.Receive(buffer, sizeof buffer);
    FAIL() << "no error after the peer closed";
  } catch (const ESocket& e) {
    EXPECT_EQ(e.Code(), 10057u);
    EXPECT_STREQ(e.Message(), "Socket is not connected");
  }
  EXPECT_EQ(socket.Receive(buffer, 0), 0) << "asking for nothing is no error";
}

TEST(TcpSocket, AdoptsAcceptedDescriptor) {
  peers_test::Listener listener;
  TcpSocket client;
  client.Connect("127.0.0.1", listener.Port(), 20000);
  int fd = listener.Accept();
  ASSERT_GE(fd, 0);
  // Adopts a duplicate, so closing this socket leaves fd itself open.
  TcpSocket server(dup(fd));
  EXPECT_FALSE(server.IsBlocking());
  char c;
  // The client sends nothing, so a descriptor left in blocking mode would hang here.
  EXPECT_EQ(server.Receive(&c, 1), 0) << "non-blocking after adoption";
  server.Close();
  EXPECT_FALSE(server.IsOpen());
  server.Close();  // closing twice does nothing
}
