// Logging a user on, running a thread as that user, and starting a program
// as that user.
//
// A logon checks the password through PAM (service "corvane", see
// packaging/pam/corvane) and yields a token: the account's user and group
// ids, looked up while the thread still runs as itself. A thread takes the
// token's account with per-thread credentials: the raw setgroups, setresgid
// and setresuid system calls change the calling thread only (glibc's wrappers
// change every thread of the process). Only the effective ids change; the
// real and saved ids stay root's, so the thread can return, and the user
// cannot signal or trace a thread of the monitor. A thread that cannot return
// to its own account would go on running as somebody else: the process ends
// instead.
//
// All of it needs the monitor to run as root; otherwise a logon fails with
// "A required privilege is not held by the client" and says why.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "handle.h"
#include "process_launcher.h"

namespace bastrel {

// What a logon yields; the handle of a token points to one of these.
class LogonToken : public KernelObject {
 public:
  std::string user;  // the account name as the system knows it
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // every group of the account, its primary one included
  std::string home;
  std::string shell;
};

// The token behind a handle; null when the handle is not a token.
LogonToken* TokenFromHandle(void* handle);

// Checks the account's password and returns a new token (close it with
// CloseHandle or hand it to a Handler). The logon type and provider are
// accepted for the callers' sake; every type checks the password the same way.
// A domain that is empty, "." or this computer's name means a local account;
// any other domain names the account "user@domain" (as directory services
// joined to this computer spell it). Throws SystemError.
void* LogonUser(const char* user, const char* domain, const char* password, uint32_t logonType, uint32_t provider);

// A network logon: PAM checks the account's password and whether it may log
// on now (authentication and account management; no session is opened and
// no credentials are set), and nothing else happens: there is no token, and
// the calling thread keeps its own account. The domain names the computer to
// reach, with or without its two backslashes; its accounts are named as for
// LogonUser. Throws SystemError as LogonUser does.
void NetworkLogon(const char* user, const char* domain, const char* password);

// The calling thread takes the token's account until RevertToSelf. A thread
// that already impersonates first returns to its own account. Throws
// SystemError; the thread is then still itself.
void ImpersonateLoggedOnUser(void* token);
// The calling thread returns to its own account; nothing when it does not
// impersonate. A failure ends the process.
void RevertToSelf();
// Whether the calling thread impersonates.
bool IsImpersonating();

// While one lives, the calling thread runs as its own account again, and the
// impersonation is taken up again when it ends (a failure to do so ends the
// process). Token() is the suspended token, null when the thread was itself.
class SuspendImpersonation {
 public:
  SuspendImpersonation();
  ~SuspendImpersonation();
  SuspendImpersonation(const SuspendImpersonation&) = delete;
  SuspendImpersonation& operator=(const SuspendImpersonation&) = delete;

  void* Token() const { return token_; }

 private:
  Handler token_;
  uint64_t generation_ = 0;
};

// While one lives, the calling thread runs as the account that user and
// password log on to (LogonUser, then ImpersonateLoggedOnUser), and returns
// to its own account when it ends. Throws SystemError when the logon or the
// impersonation fails; the thread is then still itself.
class LogonImpersonation {
 public:
  LogonImpersonation(const std::string& domain, const std::string& user, const std::string& password);
  ~LogonImpersonation();
  LogonImpersonation(const LogonImpersonation&) = delete;
  LogonImpersonation& operator=(const LogonImpersonation&) = delete;

 private:
  Handler token_;
};

class Security {
 public:
  enum LogonTypes : uint32_t {
    LOGON_LOCAL = 0,    // log on to this computer and keep a token
    LOGON_NETWORK = 1,  // any other value: the account is checked for the computer named by the domain
  };

  explicit Security(unsigned long logonType = 2, unsigned long provider = 0);
  // Copies share the token; the last one to go closes it.
  Security(const Security& other) = default;
  Security& operator=(const Security& other) = default;
  virtual ~Security();

  // A local logon keeps the token; a second one replaces (and closes) the
  // first. A network logon is NetworkLogon: no token, and what the object
  // held stays.
  virtual void Logon(const char* user, const char* domain, const char* password, LogonTypes kind);

  void* GetHandle() const { return token_; }

  // The name a network logon connects to: the domain with exactly two
  // backslashes in front.
  static std::string RemoteName(const char* domain);

 protected:
  unsigned long logonType_;
  unsigned long provider_;
  Handler token_;
};

// Runs the calling thread as the logged-on user until Revert or destruction.
// Revert and the destructor must run on the thread that logged on.
class ThreadSecurity : public Security {
 public:
  explicit ThreadSecurity(unsigned long logonType = 2, unsigned long provider = 0);
  // A copy shares the token but not the impersonation: only the object that
  // started it ends it.
  ThreadSecurity(const ThreadSecurity& other);
  ThreadSecurity& operator=(const ThreadSecurity& other);
  ~ThreadSecurity() override;

  void Logon(const char* user, const char* domain, const char* password, LogonTypes kind) override;
  // Ends the impersonation this object started; nothing otherwise. A failure
  // (or a call from another thread) ends the process.
  void Revert();

 private:
  bool impersonating_ = false;
  uint64_t generation_ = 0;
  pid_t thread_ = 0;
};

// Starts a program as another user.
class ProcessSecurity : public Security {
 public:
  ProcessSecurity();

  // Logs the user on (a local logon, through the virtual Logon) and starts
  // the program as that user; see CreateProcessAsUser for the other
  // arguments. Throws SystemError.
  virtual void CreateProccess(const char* user, const char* domain, const char* password, const char* applicationName,
                              const char* commandLine, uint32_t creationFlags,
                              const std::vector<std::string>* environment, const char* currentDirectory,
                              const StartupInfo& startupInfo, ProcessInformation& processInformation);
};

}  // namespace bastrel
