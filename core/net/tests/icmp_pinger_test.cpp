/*
 * Checks which ICMP messages IcmpPinger takes as the answer to its request, against loopback and
 * against an address that never answers. A test reads the pinger's Identifier and NextSequence,
 * builds a message that matches them or misses in one field, lets an Injector thread repeat it,
 * and calls Ping. The status and type afterwards tell whether the message was taken. NextSequence
 * has to be read before the Ping it is meant for, since Ping uses numbers up. The parameterised
 * cases run in a network namespace through InNamespace, once over a raw and once over a datagram
 * socket.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/net/icmp_pinger.h"
#include "core/net/ipx_ping.h"
#include "core/net/net_error.h"
#include "core/net/net_operation.h"
#include "tests/support/peers/net_peers.h"
#include "tests/support/wait_for.h"

namespace {

using Mode = IcmpPinger::Mode;

// Writes v in network byte order: 0x1234 at offset 4 puts 0x12 in p[4] and 0x34 in p[5]. The
// vector must already reach at + 1, as nothing grows here.
void Put16(std::vector<uint8_t>& p, size_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v >> 8);
  p[at + 1] = static_cast<uint8_t>(v);
}

// An ICMP message as a router or a host would send it to us.
std::vector<uint8_t> EchoReply(uint16_t id, uint16_t sequence) {
  // An 8-byte ICMP header and 12 bytes of data. The zeroes left in bytes 0 and 1 are type 0, code
  // 0: an echo reply.
  std::vector<uint8_t> icmp(20, 0);
  Put16(icmp, 4, id);
  Put16(icmp, 6, sequence);
  // The checksum comes last, while its own field is still zero, since it covers everything written
  // before it.
  Put16(icmp, 2, InternetChecksum(icmp.data(), icmp.size()));
  return icmp;
}

// An error that quotes our echo request to destination.
std::vector<uint8_t> QuotingError(uint8_t type, uint8_t code, const char* destination, uint16_t id, uint16_t sequence) {
  // The error's own ICMP header, the quoted IP header, and the first 8 bytes of the quoted echo
  // request: 36 bytes in all.
  std::vector<uint8_t> icmp(8 + 20 + 8, 0);
  icmp[0] = type;
  icmp[1] = code;
  uint8_t* ip = &icmp[8];
  // Version 4 with a header of 5 words. The quoted total length below is 28: 20 for that header
  // and 8 for the echo header.
  ip[0] = 0x45;
  ip[3] = 28;
  ip[8] = 1;
  ip[9] = IPPROTO_ICMP;
  // inet_addr already returns network byte order, so the addresses are copied as they are and must
  // not go through Put16.
  uint32_t source = inet_addr("198.51.100.1"), target = inet_addr(destination);
  memcpy(ip + 12, &source, 4);
  memcpy(ip + 16, &target, 4);
  // The quoted echo starts at 8 + 20 = 28. Type 8 is an echo request; its identifier is at 28 + 4
  // = 32 and its sequence at 28 + 6 = 34.
  icmp[28] = 8;
  Put16(icmp, 32, id);
  Put16(icmp, 34, sequence);
  Put16(icmp, 2, InternetChecksum(icmp.data(), icmp.size()));
  return icmp;
}

// Sends messages to 127.0.0.1 over a raw socket, again and again until the
// ping under test has finished (it may not be waiting yet at first). With a
// forged source the message carries that sender address.
class Injector {
 public:
  explicit Injector(std::vector<uint8_t> message, const char* forgedSource = nullptr) {
    if (forgedSource == nullptr) {
      // On this kind of socket the kernel adds the IP header, so the sender is the real local
      // address, 127.0.0.1.
      fd_ = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
      message_ = std::move(message);
    } else {
      fd_ = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);  // we write the IP header
      message_.assign(20, 0);
      message_[0] = 0x45;
      // The total length counts header and message: a 20-byte echo reply gives 40.
      Put16(message_, 2, static_cast<uint16_t>(20 + message.size()));
      message_[8] = 64;
      message_[9] = IPPROTO_ICMP;
      uint32_t source = inet_addr(forgedSource), destination = htonl(INADDR_LOOPBACK);
      memcpy(&message_[12], &source, 4);
      memcpy(&message_[16], &destination, 4);
      // The IP checksum covers the header alone, so it is computed over 20 bytes before the ICMP
      // message is appended.
      Put16(message_, 10, InternetChecksum(message_.data(), 20));
      message_.insert(message_.end(), message.begin(), message.end());
    }
    EXPECT_GE(fd_, 0) << strerror(errno);
    // Started only when message_ and fd_ are final: the thread reads both without a lock, and
    // stop_ is the one member that changes while it runs.
    thread_ = std::thread([this] {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      while (!stop_) {
        sendto(fd_, message_.data(), message_.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  // The order matters: the thread must have ended before fd_ is closed, or it could send on a
  // descriptor number already given to another socket. Once this returns, no further copy is sent.
  ~Injector() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }

 private:
  std::vector<uint8_t> message_;
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A pinger, or a skip when this process may not send ICMP at all.
std::unique_ptr<IcmpPinger> MakePinger(Mode mode, std::string& why) {
  try {
    return std::make_unique<IcmpPinger>(mode);
  } catch (const ESocket& e) {
    // The text is copied into why, as the exception is gone after the handler. Exceptions of other
    // types pass through to the test.
    why = e.Message();
    return nullptr;
  }
}

// Skips when why holds text; an empty string lets the test go on. It is a macro because GTEST_SKIP
// returns from the function it stands in, which has to be the test body.
#define SKIP_IF_EMPTY(why)                     \
  if (!(why).empty()) {                        \
    GTEST_SKIP() << "no namespace: " << (why); \
  }

// ICMP has no ports, so the port is 0.
const SocketAddress kLoopback("127.0.0.1", 0);

}  // namespace

TEST(IcmpPinger, InternetChecksum) {
  // The words 0001, f203, f4f5 and f6f7 add up to 2ddf0; folding the carry gives ddf2, and its
  // complement is 220d.
  const uint8_t rfc[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  EXPECT_EQ(InternetChecksum(rfc, sizeof rfc), 0x220d);
  const uint8_t odd[] = {0x01};
  EXPECT_EQ(InternetChecksum(odd, 1), 0xfeff) << "an odd last byte counts as the high byte";
  std::vector<uint8_t> reply = EchoReply(0x1234, 7);
  EXPECT_EQ(InternetChecksum(reply.data(), reply.size()), 0) << "a message with its checksum sums to zero";
}

TEST(IcmpPinger, LoopbackAnswersAndCountZeroSendsNothing) {
  std::string why;
  auto pinger = MakePinger(Mode::Auto, why);
  if (!pinger) GTEST_SKIP() << why;
  // With no attempt made Ping returns false while the status stays 0, so false alone does not mean
  // that an error was recorded.
  EXPECT_FALSE(pinger->Ping(kLoopback, 0, 1000));
  EXPECT_EQ(pinger->GetStatus(), 0);

  const char payload[] = "corvane";
  // Four attempts use first to first + 3, leaving first + 4 as the next. The casts below keep the
  // comparison right when the 16-bit number wraps past 65535.
  const uint16_t first = pinger->NextSequence();
  ASSERT_TRUE(pinger->Ping(kLoopback, 4, 10000, payload, sizeof payload));
  EXPECT_EQ(pinger->GetStatus(), 0);
  EXPECT_EQ(pinger->GetType(), 0) << "echo reply";
  EXPECT_EQ(pinger->GetCode(), 0);
  // The packet begins with the 20-byte IP header, so the identifier is at 24, the sequence at 26
  // and the data at 28. The payload is 8 bytes, as sizeof counts the closing null.
  const std::span<const uint8_t> packet = pinger->GetPacket();
  ASSERT_GE(packet.size(), 28 + sizeof payload);
  EXPECT_EQ(packet[26] << 8 | packet[27], static_cast<uint16_t>(first + 3)) << "the answer to the last attempt";
  EXPECT_EQ(pinger->NextSequence(), static_cast<uint16_t>(first + 4)) << "the sequence runs on";
  EXPECT_EQ(memcmp(&packet[28], payload, sizeof payload), 0) << "the payload went out and came back";

  ASSERT_TRUE(pinger->Ping(kLoopback, 1, 10000));
  // 20 for the IP header, 8 for the ICMP header and 12 of data when the caller passes no payload.
  EXPECT_EQ(pinger->GetPacket().size(), 40u) << "the buffer is back to its usual size";
  EXPECT_EQ(pinger->GetType(), 0);
}

TEST(IcmpPinger, ConcurrentPingersKeepTheirOwnReplies) {
  std::string why;
  // Tried once up front, because an ESocket thrown inside one of the threads would end the process
  // instead of skipping the test.
  if (!MakePinger(Mode::Auto, why)) GTEST_SKIP() << why;
  constexpr int kThreads = 48;
  std::vector<std::thread> threads;
  std::atomic<int> answered{0};
  std::mutex lock;
  std::set<uint16_t> ids;
  // Every pinger lives until all have pinged: a finished pinger's socket
  // may serve a later one.
  std::latch allPinged(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      NetOperation operation(250);
      IcmpPinger pinger;
      {
        std::lock_guard<std::mutex> guard(lock);
        ids.insert(pinger.Identifier());
      }
      // Read before Ping: four attempts starting at n end at n + 3, and the reply kept afterwards
      // must carry that number.
      const auto last = static_cast<uint16_t>(pinger.NextSequence() + 3);
      if (pinger.Ping(kLoopback, 4, 10000) && pinger.GetStatus() == 0) {
        const std::span<const uint8_t> reply = pinger.GetPacket();
        if ((reply[24] << 8 | reply[25]) == pinger.Identifier() && (reply[26] << 8 | reply[27]) == last) ++answered;
      }
      // Reached whether or not the ping succeeded. The latch waits for exactly kThreads arrivals,
      // so a thread that left early would hang the others.
      allPinged.arrive_and_wait();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(answered, kThreads) << "every pinger got every one of its replies";
  // The set drops duplicates, so two live pingers sharing an identifier would leave it smaller
  // than 48.
  EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads)) << "identifiers never collide";
}

// The same cases for both ways of reaching the wire.
class IcmpPingerMode : public ::testing::TestWithParam<Mode> {
 protected:
  // Runs body in a namespace where kSilentAddress never answers; a
  // datagram pinger gets ping sockets allowed there.
  std::string InNamespace(const std::function<void(IcmpPinger&)>& body) {
    // The pinger is created inside the callback because a socket belongs to the namespace it was
    // opened in. It lasts only as long as body runs. The returned text is empty unless the
    // namespace could not be had.
    return peers_test::RunInNamespace(
        [&] {
          std::string why;
          auto pinger = MakePinger(GetParam(), why);
          ASSERT_TRUE(pinger) << why;
          // An ASSERT here leaves only the callback, so body never runs with a pinger of the other
          // mode.
          ASSERT_EQ(pinger->GetMode(), GetParam());
          body(*pinger);
        },
        GetParam() == Mode::Datagram);
  }
};

TEST_P(IcmpPingerMode, LoopbackAndSilentHost) {
  std::string why = InNamespace([](IcmpPinger& pinger) {
    EXPECT_TRUE(pinger.Ping(kLoopback, 2, 10000));
    EXPECT_EQ(pinger.GetStatus(), 0);
    SocketAddress silent(peers_test::kSilentAddress, 0);
    EXPECT_FALSE(pinger.Ping(silent, 2, 100));
    EXPECT_EQ(pinger.GetStatus(), IcmpPinger::StatusReceiveTimeout);
    // Type 0 is also what an echo reply has, so only the status tells a time-out from an answer.
    EXPECT_EQ(pinger.GetType(), 0) << "nothing received: the buffer is clear";
    EXPECT_FALSE(pinger.Ping(silent, 1, -5)) << "a negative time-out is 0";
    EXPECT_EQ(pinger.GetStatus(), IcmpPinger::StatusReceiveTimeout);
  });
  SKIP_IF_EMPTY(why);
}

TEST_P(IcmpPingerMode, OnlyTheAnswerToThisAttemptCounts) {
  std::string why = InNamespace([](IcmpPinger& pinger) {
    const uint16_t id = pinger.Identifier();
    SocketAddress silent(peers_test::kSilentAddress, 0);
    {
      // Our identifier and sequence from another host; another identifier
      // and another sequence from the target.
      const uint16_t sequence = pinger.NextSequence();
      // Each of the three messages is wrong in one respect only, so a pinger that skipped that one
      // check would take it. This one has no forged source and so comes from 127.0.0.1.
      Injector otherHost(EchoReply(id, sequence));
      Injector otherId(EchoReply(static_cast<uint16_t>(id + 1), sequence), peers_test::kSilentAddress);
      Injector otherSequence(EchoReply(id, static_cast<uint16_t>(sequence + 5)), peers_test::kSilentAddress);
      EXPECT_FALSE(pinger.Ping(silent, 1, 300));
      EXPECT_EQ(pinger.GetStatus(), IcmpPinger::StatusReceiveTimeout);
    }
    // The control: the right answer from the target is taken.
    Injector answer(EchoReply(id, pinger.NextSequence()), peers_test::kSilentAddress);
    EXPECT_TRUE(pinger.Ping(silent, 1, 20000));
    EXPECT_EQ(pinger.GetStatus(), 0);
  });
  SKIP_IF_EMPTY(why);
}

TEST_P(IcmpPingerMode, ErrorQuotingOurRequestIsReported) {
  std::string why = InNamespace([](IcmpPinger& pinger) {
    // "Port unreachable" from a router, about our request to the silent host.
    Injector injector(QuotingError(3, 3, peers_test::kSilentAddress, pinger.Identifier(), pinger.NextSequence()));
    SocketAddress silent(peers_test::kSilentAddress, 0);
    EXPECT_FALSE(pinger.Ping(silent, 1, 20000));
    EXPECT_EQ(pinger.GetStatus(), IcmpPinger::StatusNotEchoReply);
    EXPECT_EQ(pinger.GetType(), 3);
    EXPECT_EQ(pinger.GetCode(), 3);
  });
  SKIP_IF_EMPTY(why);
}

TEST_P(IcmpPingerMode, ErrorQuotingAnotherRequestIsIgnored) {
  std::string why = InNamespace([](IcmpPinger& pinger) {
    // The sequence of another attempt, and another destination.
    const uint16_t sequence = pinger.NextSequence();
    // Right destination, wrong sequence; the one after it has the right sequence and the wrong
    // destination. Taking either would give StatusNotEchoReply instead of a time-out.
    Injector late(
        QuotingError(3, 1, peers_test::kSilentAddress, pinger.Identifier(), static_cast<uint16_t>(sequence + 9)));
    Injector elsewhere(QuotingError(3, 1, "198.51.100.3", pinger.Identifier(), sequence));
    SocketAddress silent(peers_test::kSilentAddress, 0);
    EXPECT_FALSE(pinger.Ping(silent, 1, 300));
    EXPECT_EQ(pinger.GetStatus(), IcmpPinger::StatusReceiveTimeout);
  });
  SKIP_IF_EMPTY(why);
}

TEST_P(IcmpPingerMode, AnswersStillComeAmidOthersTraffic) {
  std::string why = InNamespace([](IcmpPinger& pinger) {
    const uint16_t id = pinger.Identifier();
    SocketAddress silent(peers_test::kSilentAddress, 0);
    // Others' answers keep coming, before and while ours do.
    Injector otherReply(EchoReply(static_cast<uint16_t>(id + 1), 0), peers_test::kSilentAddress);
    Injector otherError(QuotingError(3, 1, peers_test::kSilentAddress, static_cast<uint16_t>(id + 1), 0));
    EXPECT_FALSE(pinger.Ping(silent, 1, 300));
    EXPECT_EQ(pinger.GetStatus(), IcmpPinger::StatusReceiveTimeout);
    {
      Injector error(QuotingError(3, 3, peers_test::kSilentAddress, id, pinger.NextSequence()));
      EXPECT_FALSE(pinger.Ping(silent, 1, 20000));
      EXPECT_EQ(pinger.GetStatus(), IcmpPinger::StatusNotEchoReply);
      EXPECT_EQ(pinger.GetType(), 3);
      EXPECT_EQ(pinger.GetCode(), 3);
    }
    Injector answer(EchoReply(id, pinger.NextSequence()), peers_test::kSilentAddress);
    EXPECT_TRUE(pinger.Ping(silent, 1, 20000));
    EXPECT_EQ(pinger.GetStatus(), 0);
  });
  SKIP_IF_EMPTY(why);
}

// What an earlier call left behind (a late answer, an error about its
// request) is no answer to the next call, and fails no call either.
TEST_P(IcmpPingerMode, WhatAnEarlierCallLeftIsNotTaken) {
  std::string why = InNamespace([](IcmpPinger& pinger) {
    SocketAddress silent(peers_test::kSilentAddress, 0);
    // The number the next Ping will use, kept so that its late answer can be forged after that
    // call has given up.
    const uint16_t earlier = pinger.NextSequence();
    EXPECT_FALSE(pinger.Ping(silent, 1, 50));
    {
      Injector late(EchoReply(pinger.Identifier(), earlier), peers_test::kSilentAddress);
      Injector error(QuotingError(3, 1, peers_test::kSilentAddress, pinger.Identifier(), earlier));
      // Both messages arrive while no ping is running. The block then ends the senders, so
      // whatever the next call finds was sent before it began.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_FALSE(pinger.Ping(silent, 1, 300));
    EXPECT_EQ(pinger.GetStatus(), IcmpPinger::StatusReceiveTimeout) << "neither the answer nor the error counts";
    {
      // As if the earlier request had gone to the next call's target.
      const auto previous = static_cast<uint16_t>(pinger.NextSequence() - 1);
      Injector late(EchoReply(pinger.Identifier(), previous), peers_test::kSilentAddress);
      Injector error(QuotingError(3, 1, "127.0.0.1", pinger.Identifier(), previous));
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_TRUE(pinger.Ping(kLoopback, 1, 10000)) << "an error about an earlier request fails no later one";
    EXPECT_EQ(pinger.GetStatus(), 0);
  });
  SKIP_IF_EMPTY(why);
}

// A pinger's socket serves the next pinger only when every request it sent
// was answered: a late answer to an unanswered one never reaches the next.
TEST_P(IcmpPingerMode, LateAnswerNeverReachesTheNextPinger) {
  std::string why = InNamespace([this](IcmpPinger& held) {
    const SocketAddress silent(peers_test::kSilentAddress, 0);
    uint16_t answered = 0;
    {
      IcmpPinger pinger(GetParam());
      ASSERT_TRUE(pinger.Ping(kLoopback, 2, 10000));
      answered = pinger.Identifier();
    }
    uint16_t unanswered = 0;
    {
      IcmpPinger pinger(GetParam());
      // The first pinger got both its answers and was destroyed at the end of its block, which
      // frees its socket for this one. The same identifier shows that it was taken over.
      EXPECT_EQ(pinger.Identifier(), answered) << "an answered pinger's socket is kept";
      EXPECT_FALSE(pinger.Ping(silent, 1, 50));
      unanswered = pinger.Identifier();
    }
    // Keeps answering for the pinger that gave up, so a successor that inherited its identifier
    // could mistake this for its own reply.
    Injector late(EchoReply(unanswered, 0), peers_test::kSilentAddress);
    // Each round also ends unanswered, so none of these sockets may be passed on to the following
    // round. The held pinger is still alive, and its identifier must not turn up either.
    for (int i = 0; i < 3; ++i) {
      IcmpPinger next(GetParam());
      EXPECT_NE(next.Identifier(), held.Identifier());
      EXPECT_FALSE(next.Ping(silent, 1, 200)) << "identifier " << next.Identifier();
      EXPECT_EQ(next.GetStatus(), IcmpPinger::StatusReceiveTimeout);
    }
  });
  SKIP_IF_EMPTY(why);
}

TEST_P(IcmpPingerMode, StopDuringPingEndsQuietly) {
  std::string why = InNamespace([](IcmpPinger& pinger) {
    std::atomic<uint32_t> worker{0};
    std::atomic<bool> done{false};
    std::string outcome;
    std::thread thread([&] {
      NetOperation operation(600000);
      // Published after the NetOperation exists, so whoever sees a nonzero worker knows the
      // operation is in place.
      worker = CurrentThreadId();
      try {
        pinger.Ping(SocketAddress(peers_test::kSilentAddress, 0), 1, 600000);
        outcome = "returned";
      } catch (const std_error::TerminateEvent&) {
        outcome = "terminated";
      } catch (const std_error::Error& e) {
        outcome = e.Message();
      }
      done = true;
    });
    // Waits until the thread is really blocked, so that the stop has to wake a waiting ping rather
    // than prevent one from starting.
    ASSERT_TRUE(support_test::WaitFor([&] { return worker != 0 && peers_test::IsBlocked(worker); }));
    ASSERT_TRUE(AbortNetOperation(worker));
    // Joining a ping that did not stop would wait out its huge time-out, and leaving with the
    // thread unjoined would end the process without a word. So the failure is printed first.
    if (!support_test::WaitFor([&] { return done.load(); })) {
      fprintf(stderr, "FAILED: the stop did not end the ping\n");
      std::abort();
    }
    // The join also makes outcome, a plain string written by the other thread, readable here.
    thread.join();
    EXPECT_EQ(outcome, "terminated");
  });
  SKIP_IF_EMPTY(why);
}

INSTANTIATE_TEST_SUITE_P(Modes, IcmpPingerMode, ::testing::Values(Mode::Raw, Mode::Datagram),
                         [](const ::testing::TestParamInfo<Mode>& paramInfo) {
                           // Names the instances, as in
                           // Modes/IcmpPingerMode.LoopbackAndSilentHost/Raw. Any mode but Raw is
                           // called Datagram, so a third one needs a name of its own: gtest wants
                           // them unique.
                           return paramInfo.param == Mode::Raw ? std::string("Raw") : std::string("Datagram");
                         });

TEST(IpxPing, NotAvailableOnThisKernel) {
  if (IsIpxAvailable()) GTEST_SKIP() << "this kernel has IPX";
  // A well-formed address and a malformed one both give a plain false, with no exception.
  EXPECT_FALSE(IpxPing("0000000A.00A0C9123456", 100));
  EXPECT_FALSE(IpxPing("not an address", 100));
}
