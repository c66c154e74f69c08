#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "system/error.h"
#include "system/last_error.h"
#include "system/system_error.h"

using std_error::Error;

TEST(Error, TextCodeAndSeverity) {
  Error e("disk full", 112, std_error::SEVERITY_WARNING);
  EXPECT_STREQ(e.Message(), "disk full");
  EXPECT_EQ(e.Code(), 112u);
  EXPECT_EQ(e.Severity(), std_error::SEVERITY_WARNING);
  EXPECT_STREQ(Error(static_cast<const char*>(nullptr), 0, std_error::SEVERITY_ERROR).Message(), "");
  // A small number stands for a string-table entry.
  EXPECT_STREQ(Error(reinterpret_cast<const char*>(7003), 0, std_error::SEVERITY_ERROR).Message(),
               "A breakpoint was encountered.");
  EXPECT_STREQ(Error(reinterpret_cast<const char*>(9), 0, std_error::SEVERITY_ERROR).Message(), "");
}

TEST(Error, ClarifyRule) {
  struct Case {
    const char* clarification;
    const char* expected;
  } cases[] = {
      {"Cannot open", "Cannot open. old"},
      {"Cannot open.", "Cannot open.old"},
      {"  padded \t\r\n", "padded. old"},
      {"   ", ". old"},
      {"", ". old"},
  };
  for (const Case& c : cases) {
    Error e("old", 0, std_error::SEVERITY_ERROR);
    e.Clarify("%s", c.clarification);
    EXPECT_STREQ(e.Message(), c.expected) << "clarification '" << c.clarification << "'";
  }
  // Longer than the first 256-byte buffer: kept whole.
  std::string longText(1000, 'x');
  Error e("tail", 0, std_error::SEVERITY_ERROR);
  e.Clarify("%s%d", longText.c_str(), 7);
  EXPECT_EQ(std::string(e.Message()), longText + "7. tail");
}

TEST(Error, InternalAndTerminate) {
  std_error::InternalError internal("x");
  EXPECT_STREQ(internal.Message(), "Internal error. x");
  EXPECT_EQ(internal.Code(), 0u);
  EXPECT_EQ(internal.Severity(), std_error::SEVERITY_ERROR);
  std_error::TerminateEvent stop;
  EXPECT_STREQ(stop.Message(), "Terminated.");
  EXPECT_EQ(stop.Severity(), std_error::SEVERITY_SUCCESS);
  EXPECT_EQ(stop.Code(), 0u);
}

TEST(Error, AddMessageAndCopy) {
  Error e("a", 1, std_error::SEVERITY_ERROR);
  e.AddMessage(nullptr);
  e.AddMessage("b");
  Error copy = e;
  e.AddMessage("c");
  EXPECT_STREQ(copy.Message(), "ab");
  EXPECT_STREQ(e.Message(), "abc");
}

TEST(Error, PluginErrorInformation) {
  std_error::ComError only;
  only.hresult = 0x80004005;
  only.text = "Unspecified error";
  only.hasErrorInfo = true;
  only.description = "bad thing";
  EXPECT_STREQ(Error(only).Message(), "Descripton : bad thing\r\n");
  EXPECT_EQ(Error(only).Code(), 0x80004005u);
  only.source = "Plugin";
  EXPECT_STREQ(Error(only).Message(), "Source : Plugin\r\nDescripton : bad thing\r\n");
  only.source.clear();
  only.description.clear();
  EXPECT_STREQ(Error(only).Message(), "");
  only.hasErrorInfo = false;
  EXPECT_STREQ(Error(only).Message(), "Unspecified error");
}

TEST(Error, ReportText) {
  std::string shown;
  unsigned shownType = 0, shownHelp = 0;
  std_error::SetReportHandler([&](const std::string& text, unsigned type, unsigned help) {
    shown = text;
    shownType = type;
    shownHelp = help;
  });
  Error e("boom", 0, std_error::SEVERITY_ERROR);
  e.Report(nullptr);
  EXPECT_EQ(shown, "boom");
  e.Report("");
  EXPECT_EQ(shown, "boom");
  e.Report("Saving failed", 0x30, 77);
  EXPECT_EQ(shown, "Saving failed\nboom");
  EXPECT_EQ(shownType, 0x30u);
  EXPECT_EQ(shownHelp, 77u);
  std_error::SetReportHandler(nullptr);
}

TEST(SystemError, CodesSeveritiesAndTexts) {
  bastrel::SystemError zero(0);
  EXPECT_EQ(zero.Severity(), std_error::SEVERITY_SUCCESS);
  EXPECT_STREQ(zero.Message(), "unknown error");
  bastrel::SystemError missing(2);
  EXPECT_EQ(missing.Severity(), std_error::SEVERITY_ERROR);
  EXPECT_STREQ(missing.Message(), "The system cannot find the file specified.");
  EXPECT_STREQ(bastrel::SystemError(1326).Message(), "Logon failure: unknown user name or bad password.");
  // A code without a text leaves the message empty.
  EXPECT_STREQ(bastrel::SystemError(987654).Message(), "");
  // Clarify puts its text in front of the lazily formatted system text.
  bastrel::SystemError denied(5);
  denied.Clarify("Cannot open %s", "x.kvd");
  EXPECT_STREQ(denied.Message(), "Cannot open x.kvd. Access is denied.");
}

TEST(SystemError, ErrnoNumbering) {
  EXPECT_EQ(bastrel::Win32FromErrno(ENOENT), 2u);
  EXPECT_EQ(bastrel::Win32FromErrno(EACCES), 5u);
  EXPECT_EQ(bastrel::WinsockFromErrno(ECONNREFUSED), 10061u);
  EXPECT_EQ(bastrel::WinsockFromErrno(ETIMEDOUT), 10060u);

  bastrel::SystemError mapped = bastrel::SystemError::FromErrno(EACCES);
  EXPECT_EQ(mapped.Code(), 5u);
  EXPECT_STREQ(mapped.Message(), "Access is denied.");
  // EIO has no Win32 counterpart: its own number and strerror's text, never
  // the text of Win32 code 5.
  bastrel::SystemError io = bastrel::SystemError::FromErrno(EIO);
  EXPECT_EQ(io.Code(), static_cast<uint32_t>(EIO));
  EXPECT_STREQ(io.Message(), strerror(EIO));

  bastrel::SetLastError(3);
  bastrel::SystemError last;
  EXPECT_EQ(last.Code(), 3u);
  EXPECT_STREQ(last.Message(), "The system cannot find the path specified.");
}

TEST(HardwareError, FaultTexts) {
  bastrel::HardwareError av(0xC0000005, 0x1234abcd);
  EXPECT_EQ(av.Severity(), std_error::SEVERITY_FATAL);
  EXPECT_STREQ(av.Message(),
               "The thread tried to read from or write to a virtual address for which it does not have the "
               "appropriate access. (Address: 0x1234abcd)");
  EXPECT_STREQ(bastrel::HardwareError(0xC00000FD, 0).Message(), "The thread used up its stack.");
  EXPECT_STREQ(bastrel::HardwareError(0xC0000008, 0).Message(), "The thread try to use invalid system handle.");
  EXPECT_STREQ(bastrel::HardwareError(0x12345678, 0).Message(), "Unrecognized exception");
  EXPECT_STREQ(bastrel::HardwareError(0x12345678, 16).Message(), "Unrecognized exception (Address: 0x10)");
  // Line breaks inside the stored text stay.
  EXPECT_NE(std::string(bastrel::HardwareError(0x80000002, 0).Message()).find("misaligned on \nhardware"),
            std::string::npos);
}

TEST(HardwareError, SignalsMapToFaultCodes) {
  siginfo_t info{};
  info.si_code = FPE_INTDIV;
  EXPECT_EQ(bastrel::HardwareError::FromSignal(SIGFPE, &info).Code(), 0xC0000094u);
  info.si_code = FPE_FLTDIV;
  EXPECT_EQ(bastrel::HardwareError::FromSignal(SIGFPE, &info).Code(), 0xC000008Eu);
  info.si_code = BUS_ADRALN;
  EXPECT_EQ(bastrel::HardwareError::FromSignal(SIGBUS, &info).Code(), 0x80000002u);
  info.si_code = ILL_ILLOPC;
  EXPECT_EQ(bastrel::HardwareError::FromSignal(SIGILL, &info).Code(), 0xC000001Du);
  info.si_code = SEGV_MAPERR;
  info.si_addr = reinterpret_cast<void*>(0x40);
  bastrel::HardwareError segv = bastrel::HardwareError::FromSignal(SIGSEGV, &info);
  EXPECT_EQ(segv.Code(), 0xC0000005u);
  EXPECT_EQ(segv.Address(), 0x40u);
}

// Threads that hold an initializer at the same time never share an
// alternate stack; one let go of is used again.
TEST(HardwareExceptionInitializer, LiveThreadsHaveAlternateStacksOfTheirOwn) {
  constexpr int kThreads = 100;  // more than one shared mapping holds
  std::mutex lock;
  std::condition_variable changed;
  int holding = 0;
  bool release = false;
  std::set<void*> stacks;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      bastrel::HardwareExceptionInitializer guard;
      stack_t current{};
      sigaltstack(nullptr, &current);
      std::unique_lock<std::mutex> hold(lock);
      if (!(current.ss_flags & SS_DISABLE)) stacks.insert(current.ss_sp);
      ++holding;
      changed.notify_all();
      changed.wait(hold, [&] { return release; });
    });
  }
  {
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(60), [&] { return holding == kThreads; }));
    release = true;
  }
  changed.notify_all();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(stacks.size(), static_cast<size_t>(kThreads));

  void* again = nullptr;
  std::thread([&] {
    bastrel::HardwareExceptionInitializer guard;
    stack_t current{};
    sigaltstack(nullptr, &current);
    again = current.ss_sp;
  }).join();
  EXPECT_EQ(stacks.count(again), 1u) << "a stack given back is taken again";
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(HardwareErrorDeathTest, FaultIsLoggedAndEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        bastrel::HardwareExceptionInitializer guard;
        raise(SIGSEGV);
      },
      "Fatal fault on thread [0-9]+: The thread tried to read from or write to a virtual address");
}
#endif
