/*
 * Checks names and passwords through PAM and lets one thread act under another account while the
 * other threads keep theirs. A local logon yields a LogonToken with the ids and groups of the
 * account; Impersonate applies it to the calling thread and keeps in the thread-local t_state what
 * the thread was before. Code that needs the thread's own rights holds a SuspendImpersonation, as
 * both logon functions do. An impersonation must end on the thread that began it, and the process
 * is aborted when a thread can't get its own credentials back.
 */
#include "security.h"

#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "last_error.h"
#include "local_computer.h"
#include "system_error.h"
#include "text.h"

namespace bastrel {

namespace {

// ---- per-thread credentials ----

// A thread's effective account.
struct Credentials {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

// The members self and token describe an impersonation only while active is true.
struct ThreadState {
  bool active = false;
  Credentials self;         // what the thread was before it impersonated
  Handler token;            // a copy of the token it impersonates
  uint64_t generation = 0;  // tells one impersonation from the next
};

thread_local ThreadState t_state;

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Aborts instead of throwing, because a caller that caught an exception would go on running with
// the wrong credentials.
[[noreturn]] void EndProcess(const char* what, int err) {
  fprintf(stderr, "corvane: thread %d: %s: %s; ending the process rather than go on as another user\n",
          static_cast<int>(ThreadId()), what, strerror(err));
  fflush(stderr);
  abort();
}

// The raw calls change the calling thread alone (see security.h).
int SetGroups(const std::vector<gid_t>& groups) {
  return syscall(SYS_setgroups, groups.size(), groups.data()) == 0 ? 0 : errno;
}
int SetEffectiveGid(gid_t gid) {
  // An id of -1 leaves the real and the saved id unchanged.
  return syscall(SYS_setresgid, static_cast<gid_t>(-1), gid, static_cast<gid_t>(-1)) == 0 ? 0 : errno;
}
int SetEffectiveUid(uid_t uid) {
  // Since only the effective id changes, the real and saved ids still allow ReturnTo to set the
  // old one again.
  return syscall(SYS_setresuid, static_cast<uid_t>(-1), uid, static_cast<uid_t>(-1)) == 0 ? 0 : errno;
}

Credentials Current() {
  Credentials c;
  c.uid = geteuid();
  c.gid = getegid();
  // A size of 0 only asks for the number of groups.
  int n = getgroups(0, nullptr);
  if (n > 0) {
    c.groups.resize(static_cast<size_t>(n));
    n = getgroups(n, c.groups.data());
    c.groups.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  return c;
}

// Groups and group id while still privileged, the user id last (it takes the
// privileges away until the thread returns).
int Become(const Credentials& c) {
  // A failure further down leaves the earlier steps in force, so the caller must undo them with
  // ReturnTo or end the process.
  if (int err = SetGroups(c.groups)) return err;
  if (int err = SetEffectiveGid(c.gid)) return err;
  return SetEffectiveUid(c.uid);
}

// The user id first (it gives the privileges back), then the groups.
int ReturnTo(const Credentials& self) {
  if (int err = SetEffectiveUid(self.uid)) return err;
  if (int err = SetEffectiveGid(self.gid)) return err;
  return SetGroups(self.groups);
}

// Never throws, so destructors can use it: either the thread has its own account back or the
// process ends. The state is cleared only after the return has succeeded.
void ReturnOrEnd() {
  if (int err = ReturnTo(t_state.self)) EndProcess("could not return to the thread's own account", err);
  t_state.active = false;
  t_state.token = nullptr;
}

Credentials FromToken(const LogonToken& token) { return Credentials{token.uid, token.gid, token.groups}; }

// ---- accounts ----

bool LookUpAccount(const std::string& name, LogonToken& token) {
  std::vector<char> buf(1024);
  passwd pw{};
  passwd* found = nullptr;
  int err;
  // ERANGE means the buffer was too small. It doubles from 1024 up to 1048576 bytes; if that is
  // still too small, the account counts as not found.
  while ((err = getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  if (err != 0 || found == nullptr) return false;
  // The strings are copied because pw points into buf, which goes away on return.
  token.user = pw.pw_name;
  token.uid = pw.pw_uid;
  token.gid = pw.pw_gid;
  token.home = pw.pw_dir ? pw.pw_dir : "";
  token.shell = pw.pw_shell ? pw.pw_shell : "";

  int count = 16;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  // On -1 count normally holds the number needed: for 40 groups the first try with 16 sets it to
  // 40, and the second fits. If count didn't grow, the next line doubles the size, so each round
  // has more room.
  while (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) == -1) {
    if (count <= static_cast<int>(groups.size())) count = static_cast<int>(groups.size()) * 2;
    groups.resize(static_cast<size_t>(count));
  }
  // After success count is the number written, so 3 groups cut the list from 16 entries to 3.
  groups.resize(static_cast<size_t>(count));
  token.groups = std::move(groups);
  return true;
}

// ---- PAM ----

// PAM modules are not all safe to run on several threads at once.
std::mutex g_pamLock;

// Borrowed pointers that Converse gets back through the conversation data; they must stay valid
// until pam_end.
struct Answers {
  const char* user;
  const char* password;
};

// Called by PAM modules when they want input. PAM frees the replies with free, hence calloc and
// strdup rather than new. A prompt with hidden input gets the password, one with visible input the
// user name.
int Converse(int count, const pam_message** messages, pam_response** responses, void* data) {
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  auto* answers = static_cast<const Answers*>(data);
  auto* replies = static_cast<pam_response*>(calloc(static_cast<size_t>(count), sizeof(pam_response)));
  if (replies == nullptr) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    const char* answer = nullptr;
    switch (messages[i]->msg_style) {
      case PAM_PROMPT_ECHO_OFF:
        answer = answers->password;
        break;
      case PAM_PROMPT_ECHO_ON:
        answer = answers->user;
        break;
      case PAM_ERROR_MSG:
      case PAM_TEXT_INFO:
        // Messages need no answer; their reply stays null from calloc.
        continue;
      default:
        // On an error PAM doesn't take over the replies, so the answers given so far are freed
        // here: a failure at i = 2 frees those of 0 and 1.
        for (int k = 0; k < i; ++k) free(replies[k].resp);
        free(replies);
        return PAM_CONV_ERR;
    }
    replies[i].resp = strdup(answer ? answer : "");
  }
  *responses = replies;
  return PAM_SUCCESS;
}

// An unknown user and a wrong password share one code, so the caller can't tell them apart.
// Results not listed become ERR_INTERNAL_ERROR, for which Authenticate adds PAM's own text.
uint32_t CodeOfPamResult(int result) {
  switch (result) {
    case PAM_AUTH_ERR:
    case PAM_USER_UNKNOWN:
    case PAM_MAXTRIES:
    case PAM_CRED_INSUFFICIENT:
    case PAM_AUTHINFO_UNAVAIL:
      return ERR_LOGON_FAILURE;
    case PAM_ACCT_EXPIRED:
      return ERR_ACCOUNT_EXPIRED;
    case PAM_NEW_AUTHTOK_REQD:
      return ERR_PASSWORD_MUST_CHANGE;
    case PAM_AUTHTOK_EXPIRED:
      return ERR_PASSWORD_EXPIRED;
    case PAM_PERM_DENIED:
      return ERR_ACCOUNT_RESTRICTION;
    default:
      return ERR_INTERNAL_ERROR;
  }
}

// Tests point PAM at a directory of their own.
const char* PamConfigDirectory() {
  const char* dir = getenv("CORVANE_PAM_CONFDIR");
  return dir && *dir ? dir : nullptr;
}

// Returns only if both the password and the state of the account (expiry, restrictions) are
// accepted. The caller presets finalName; it is replaced only on success, by the name PAM holds at
// the end.
void Authenticate(const std::string& account, const char* password, std::string& finalName) {
  std::lock_guard<std::mutex> lock(g_pamLock);
  Answers answers{account.c_str(), password};
  pam_conv conv{Converse, &answers};
  pam_handle_t* pam = nullptr;
  int result = pam_start_confdir("corvane", account.c_str(), &conv, PamConfigDirectory(), &pam);
  if (result != PAM_SUCCESS) {
    SystemError error(ERR_INTERNAL_ERROR);
    error.Clarify("PAM could not start: %s", pam_strerror(pam, result));
    if (pam) pam_end(pam, result);
    throw error;
  }
  result = pam_authenticate(pam, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  if (result == PAM_SUCCESS) result = pam_acct_mgmt(pam, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  if (result == PAM_SUCCESS) {
    const void* item = nullptr;
    // The item belongs to the PAM handle, so it is copied before pam_end.
    if (pam_get_item(pam, PAM_USER, &item) == PAM_SUCCESS && item) finalName = static_cast<const char*>(item);
  }
  std::string reason = result == PAM_SUCCESS ? "" : pam_strerror(pam, result);
  pam_end(pam, result);
  if (result == PAM_SUCCESS) return;
  uint32_t code = CodeOfPamResult(result);
  SystemError error(static_cast<int>(code));
  if (code == ERR_INTERNAL_ERROR) error.Clarify("PAM: %s", reason.c_str());
  throw error;
}

}  // namespace

// ---- free functions ----

LogonToken* TokenFromHandle(void* handle) {
  return handle ? dynamic_cast<LogonToken*>(static_cast<KernelObject*>(handle)) : nullptr;
}

namespace {

// What every logon checks first; the name of the account to ask PAM about.
std::string AccountToLogOn(const char* user, const char* domain) {
  if (user == nullptr || *user == '\0') throw SystemError(ERR_LOGON_FAILURE);
  // The callers suspend any impersonation first, so this tests the thread's own account.
  if (geteuid() != 0) {
    SystemError error(ERR_PRIVILEGE_NOT_HELD);
    error.Clarify("Logging on as another user needs root privileges; the monitor runs as user id %u",
                  static_cast<unsigned>(geteuid()));
    throw error;
  }
  // For a domain that is another computer, "ann" and "HOST" become "ann@HOST".
  return IsLocalComputer(domain) ? std::string(user) : std::string(user) + "@" + domain;
}

}  // namespace

// The logon type and provider have no effect. The account must exist before PAM is asked, and the
// caller owns the token returned.
void* LogonUser(const char* user, const char* domain, const char* password, uint32_t /*logonType*/,
                uint32_t /*provider*/) {
  // The password file and the PAM modules are read as the monitor itself.
  SuspendImpersonation self;
  std::string account = AccountToLogOn(user, domain);

  auto token = std::make_unique<LogonToken>();
  if (!LookUpAccount(account, *token)) throw SystemError(ERR_LOGON_FAILURE);
  std::string finalName = token->user;
  Authenticate(token->user, password ? password : "", finalName);
  // A PAM module may change the user name; the token is then filled again, so that its ids and
  // groups belong to the name PAM settled on.
  if (finalName != token->user && !LookUpAccount(finalName, *token)) throw SystemError(ERR_LOGON_FAILURE);
  return token.release();
}

namespace {

uint64_t Impersonate(const LogonToken& token) {
  // An earlier impersonation ends first; otherwise Current would record the impersonated account
  // as the thread's own.
  if (t_state.active) ReturnOrEnd();
  Credentials self = Current();
  if (int err = Become(FromToken(token))) {
    // Become may have changed the groups or group id before it failed, so everything is put back
    // before the error is thrown.
    if (int back = ReturnTo(self)) EndProcess("could not undo a failed impersonation", back);
    SystemError error = err == EPERM ? SystemError(ERR_PRIVILEGE_NOT_HELD) : SystemError::FromErrno(err);
    error.Clarify("Could not run the thread as \"%s\"", token.user.c_str());
    throw error;
  }
  t_state.self = std::move(self);
  t_state.active = true;
  // The copy makes the impersonation independent of the caller's token, which may be closed
  // meanwhile.
  t_state.token = Handler(new LogonToken(token));
  return ++t_state.generation;
}

}  // namespace

void ImpersonateLoggedOnUser(void* handle) {
  LogonToken* token = TokenFromHandle(handle);
  if (token == nullptr) throw SystemError(ERR_INVALID_HANDLE);
  Impersonate(*token);
}

void RevertToSelf() {
  if (t_state.active) ReturnOrEnd();
}

bool IsImpersonating() { return t_state.active; }

SuspendImpersonation::SuspendImpersonation() {
  if (!t_state.active) return;
  // Taken before ReturnOrEnd, which clears the token in t_state.
  token_ = t_state.token;
  generation_ = t_state.generation;
  ReturnOrEnd();
}

SuspendImpersonation::~SuspendImpersonation() {
  // Without a token nothing was suspended, so there is nothing to take up again.
  if (!token_.IsValid()) return;
  LogonToken* token = TokenFromHandle(token_.GetHandle());
  Credentials self = Current();
  if (int err = Become(FromToken(*token))) EndProcess("could not take up the impersonation again", err);
  t_state.self = std::move(self);
  t_state.active = true;
  t_state.token = token_;
  // The old number is restored, not a new one: an impersonation suspended as 5 comes back as 5,
  // and the ThreadSecurity that made it can still end it in Revert.
  t_state.generation = generation_;
}

// ---- Security ----

Security::Security(unsigned long logonType, unsigned long provider) : logonType_(logonType), provider_(provider) {}

Security::~Security() = default;

// The result starts with two backslashes whatever the input: "host" and "\host" both become
// "\\host", and null or empty gives "\\". NetworkLogon relies on this when it cuts off the first
// two characters.
std::string Security::RemoteName(const char* domain) {
  std::string name = domain ? domain : "";
  if (name.empty() || name[0] != '\\') name.insert(0, 1, '\\');
  if (name.size() < 2 || name[1] != '\\') name.insert(0, 1, '\\');
  return name;
}

// Only LOGON_LOCAL stores a token; other kinds just check the password and leave token_ as it was.
void Security::Logon(const char* user, const char* domain, const char* password, LogonTypes kind) {
  if (kind == LOGON_LOCAL) {
    token_ = LogonUser(user, domain, password, static_cast<uint32_t>(logonType_), static_cast<uint32_t>(provider_));
    return;
  }
  NetworkLogon(user, domain, password);
}

// Succeeds by returning and throws otherwise. The account isn't looked up locally, and the final
// name from PAM is not used.
void NetworkLogon(const char* user, const char* domain, const char* password) {
  SuspendImpersonation self;
  // The domain names the computer, with or without its backslashes.
  const std::string computer = Security::RemoteName(domain).substr(2);
  const std::string account = AccountToLogOn(user, computer.c_str());
  std::string finalName = account;
  Authenticate(account, password ? password : "", finalName);
}

// ---- ThreadSecurity ----

ThreadSecurity::ThreadSecurity(unsigned long logonType, unsigned long provider) : Security(logonType, provider) {}

ThreadSecurity::ThreadSecurity(const ThreadSecurity& other) : Security(other) {}

// Assigns the base part alone; the fields about a running impersonation go on describing the one
// this object made itself.
ThreadSecurity& ThreadSecurity::operator=(const ThreadSecurity& other) {
  Security::operator=(other);
  return *this;
}

// While its impersonation is in force, the object must be destroyed on the thread that called
// Logon, or Revert ends the process.
ThreadSecurity::~ThreadSecurity() {
  try {
    Revert();
  } catch (const std_error::Error&) {
  }
}

void ThreadSecurity::Logon(const char* user, const char* domain, const char* password, LogonTypes kind) {
  Security::Logon(user, domain, password, kind);
  if (kind != LOGON_LOCAL) return;
  LogonToken* token = TokenFromHandle(token_.GetHandle());
  if (token == nullptr) throw SystemError(ERR_INVALID_HANDLE);
  impersonating_ = false;  // a new impersonation replaces the one this object made
  // If this throws, impersonating_ stays false and Revert has nothing to undo.
  generation_ = Impersonate(*token);
  impersonating_ = true;
  thread_ = ThreadId();
}

void ThreadSecurity::Revert() {
  if (!impersonating_) return;
  // Credentials belong to a thread, so another thread can't give them back.
  if (ThreadId() != thread_) EndProcess("an impersonation was ended on another thread than the one it runs on", EPERM);
  impersonating_ = false;
  // Only the impersonation this object made: a later one on this thread has
  // already replaced it.
  if (t_state.active && t_state.generation == generation_) ReturnOrEnd();
}

// ---- ProcessSecurity ----

ProcessSecurity::ProcessSecurity() : Security(2, 0) {}

// The calling thread keeps its own account; only the token is handed on. A failed logon throws
// before a process is created.
void ProcessSecurity::CreateProccess(const char* user, const char* domain, const char* password,
                                     const char* applicationName, const char* commandLine, uint32_t creationFlags,
                                     const std::vector<std::string>* environment, const char* currentDirectory,
                                     const StartupInfo& startupInfo, ProcessInformation& processInformation) {
  Logon(user, domain, password, LOGON_LOCAL);
  CreateProcessAsUser(GetHandle(), applicationName, commandLine, creationFlags, environment, currentDirectory,
                      startupInfo, processInformation);
}

LogonImpersonation::LogonImpersonation(const std::string& domain, const std::string& user, const std::string& password)
    : token_(LogonUser(user.c_str(), domain.c_str(), password.c_str(), 2 /* interactive */, 0)) {
  ImpersonateLoggedOnUser(token_.GetHandle());
}

// Ends whichever impersonation is current on this thread, before the member token_ is released.
LogonImpersonation::~LogonImpersonation() { RevertToSelf(); }

}  // namespace bastrel
