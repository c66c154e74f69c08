#include "system_error.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "last_error.h"
#include "string_table.h"
#include "text.h"

namespace bastrel {

// ---- SystemError ----

SystemError::SystemError()
    : Error(GetLastError(), GetLastError() != 0 ? std_error::SEVERITY_ERROR : std_error::SEVERITY_SUCCESS) {
  message_ = LastErrnoText();
}

SystemError::SystemError(int code)
    : Error(static_cast<unsigned int>(code), code != 0 ? std_error::SEVERITY_ERROR : std_error::SEVERITY_SUCCESS) {}

SystemError SystemError::FromErrno(int err) {
  SetLastErrorFromErrno(err);
  return SystemError();
}

const char* SystemError::Message() const {
  if (message_.empty()) {
    if (code_ == 0) {
      message_ = "unknown error";
    } else {
      std::string text;
      if (Win32Text(code_, text)) message_ = Trim(text);
      // No text: the message stays empty and the next call tries again.
    }
  }
  return message_.c_str();
}

// ---- HardwareError ----

namespace {

struct Fault {
  uint32_t code;
  uint32_t stringId;
};

const Fault kFaults[] = {
    {0xC0000005, 7001}, {0x80000002, 7002}, {0x80000003, 7003}, {0x80000004, 7004}, {0xC000008C, 7005},
    {0xC000008D, 7006}, {0xC000008E, 7007}, {0xC000008F, 7008}, {0xC0000090, 7009}, {0xC0000091, 7010},
    {0xC0000092, 7011}, {0xC0000093, 7012}, {0xC0000094, 7013}, {0xC0000095, 7014}, {0xC0000096, 7015},
    {0xC0000006, 7016}, {0xC000001D, 7017}, {0xC0000025, 7018}, {0xC00000FD, 7019}, {0xC0000026, 7020},
    {0xC0000008, 7021},
};

// The fault text of a code: the stored string, "" for a listed code whose
// string is missing, null for a code that is not a known fault.
const char* FaultText(uint32_t code) {
  for (const Fault& f : kFaults)
    if (f.code == code) {
      const char* text = LoadStringRaw(f.stringId);
      return text ? text : "";
    }
  return nullptr;
}

}  // namespace

HardwareError::HardwareError(unsigned int code, uint64_t address)
    : Error(code, std_error::SEVERITY_FATAL), address_(address) {}

HardwareError HardwareError::FromSignal(int signal, const siginfo_t* info) {
  int sub = info ? info->si_code : 0;
  uint64_t address = info ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
  uint32_t code = 0;
  switch (signal) {
    case SIGSEGV:
      code = 0xC0000005;
      break;
    case SIGBUS:
      code = sub == BUS_ADRALN ? 0x80000002 : 0xC0000006;
      break;
    case SIGILL:
      code = (sub == ILL_PRVOPC || sub == ILL_PRVREG) ? 0xC0000096 : 0xC000001D;
      break;
    case SIGTRAP:
      code = sub == TRAP_TRACE ? 0x80000004 : 0x80000003;
      break;
    case SIGFPE:
      switch (sub) {
        case FPE_INTDIV:
          code = 0xC0000094;
          break;
        case FPE_INTOVF:
          code = 0xC0000095;
          break;
        case FPE_FLTDIV:
          code = 0xC000008E;
          break;
        case FPE_FLTOVF:
          code = 0xC0000091;
          break;
        case FPE_FLTUND:
          code = 0xC0000093;
          break;
        case FPE_FLTRES:
          code = 0xC000008F;
          break;
        case FPE_FLTSUB:
          code = 0xC000008C;
          break;
        default:
          code = 0xC0000090;
          break;
      }
      break;
    default:
      break;
  }
  return HardwareError(code, address);
}

const char* HardwareError::Message() const {
  if (!message_.empty()) return message_.c_str();
  const char* text = FaultText(code_);
  message_ = text ? text : "Unrecognized exception";
  if (address_ != 0) message_ += Format(" (Address: 0x%llx)", static_cast<unsigned long long>(address_));
  return message_.c_str();
}

// ---- the fault handler ----

namespace {

thread_local int t_depth = 0;
thread_local void* t_altStack = nullptr;
constexpr size_t kAltStackSize = 64 * 1024;
std::once_flag g_installed;

const int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

// Appends text to buf without allocating (async-signal-safe).
size_t Append(char* buf, size_t used, size_t size, const char* text) {
  while (*text && used + 1 < size) buf[used++] = *text++;
  buf[used] = '\0';
  return used;
}

size_t AppendHex(char* buf, size_t used, size_t size, uint64_t value) {
  char digits[17];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (n > 0 && used + 1 < size) buf[used++] = digits[--n];
  buf[used] = '\0';
  return used;
}

size_t AppendDec(char* buf, size_t used, size_t size, uint64_t value) {
  char digits[21];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0 && used + 1 < size) buf[used++] = digits[--n];
  buf[used] = '\0';
  return used;
}

void OnFault(int signal, siginfo_t* info, void*) {
  if (t_depth > 0) {
    char buf[1024];
    size_t n = Append(buf, 0, sizeof buf, "Fatal fault on thread ");
    n = AppendDec(buf, n, sizeof buf, static_cast<uint64_t>(syscall(SYS_gettid)));
    n = Append(buf, n, sizeof buf, ": ");
    HardwareError fault = HardwareError::FromSignal(signal, info);
    const char* text = FaultText(fault.Code());
    n = Append(buf, n, sizeof buf, text ? text : "Unrecognized exception");
    if (fault.Address() != 0) {
      n = Append(buf, n, sizeof buf, " (Address: 0x");
      n = AppendHex(buf, n, sizeof buf, fault.Address());
      n = Append(buf, n, sizeof buf, ")");
    }
    n = Append(buf, n, sizeof buf, "\n");
    ssize_t ignored = write(STDERR_FILENO, buf, n);
    (void)ignored;
  }
  // Let the default action end the process (and leave a core where enabled).
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signal, &dfl, nullptr);
  raise(signal);
}

void InstallHandlers() {
  LoadStringRaw(7001);  // build the table before any handler can need it
  for (int sig : kFaultSignals) {
    struct sigaction sa {};
    sa.sa_sigaction = OnFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace

namespace {

// The alternate stacks of the threads, carved from shared mappings: a
// mapping each would cost every thread one more entry of the process's map
// count, which ten thousands of worker threads run out of. Mapped, not
// allocated: a page costs memory only once a fault uses it. A stack given
// back goes to the next thread.
class AltStacks {
 public:
  static constexpr size_t kPerSlab = 64;

  static AltStacks& Instance() {
    static auto* stacks = new AltStacks;  // threads may end while the process does
    return *stacks;
  }
  // Null when no memory can be mapped.
  void* Take() {
    std::lock_guard<std::mutex> guard(lock_);
    if (free_.empty()) {
      void* slab = mmap(nullptr, kAltStackSize * kPerSlab, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (slab == MAP_FAILED) return nullptr;
      for (size_t i = kPerSlab; i-- > 0;) free_.push_back(static_cast<char*>(slab) + i * kAltStackSize);
    }
    void* stack = free_.back();
    free_.pop_back();
    return stack;
  }
  void Give(void* stack) {
    std::lock_guard<std::mutex> guard(lock_);
    free_.push_back(stack);
  }

 private:
  std::mutex lock_;
  std::vector<void*> free_;
};

}  // namespace

HardwareExceptionInitializer::HardwareExceptionInitializer() : previous_(t_depth > 0) {
  std::call_once(g_installed, InstallHandlers);
  if (t_depth++ == 0 && t_altStack == nullptr) {
    // A stack of its own lets the handler run after the thread used up its
    // stack.
    if (void* stack = AltStacks::Instance().Take()) {
      stack_t st{};
      st.ss_sp = stack;
      st.ss_size = kAltStackSize;
      if (sigaltstack(&st, nullptr) == 0)
        t_altStack = stack;
      else
        AltStacks::Instance().Give(stack);
    }
  }
}

HardwareExceptionInitializer::~HardwareExceptionInitializer() {
  if (--t_depth == 0 && !previous_ && t_altStack) {
    stack_t st{};
    st.ss_flags = SS_DISABLE;
    sigaltstack(&st, nullptr);
    AltStacks::Instance().Give(t_altStack);
    t_altStack = nullptr;
  }
}

}  // namespace bastrel
