// corvane-runas: becomes the given account and executes a program.
//
// posix_spawn can change neither a child's credentials nor its priority, and
// the monitor must not fork, so the monitor spawns this program, which sets
// both in a process of its own and then executes the target. No password
// reaches it: the monitor has checked the account already.
//
//   corvane-runas UID GID GROUPS NICE DIR SEARCH PROGRAM ARGV0 [ARG...]
//
//   UID GID GROUPS  the account; UID "-" keeps ours (GID and GROUPS unused)
//   GROUPS  the supplementary group ids, comma-separated; "-" for none
//   NICE    the nice value to take while still privileged; "-" keeps ours
//   DIR     the directory to start in, entered as the account; "" keeps ours
//   SEARCH  "1": a PROGRAM without a slash is looked up in PATH
//
// Descriptor 3 carries the outcome and is closed on exec: nothing at all when
// the program was executed, else one record of two native ints, the failed
// step (1 groups, 2 group id, 3 user id, 4 directory, 5 exec, 6 arguments)
// and its errno. The environment is passed on as received.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kStatusFd = 3;

enum Step { kGroups = 1, kGid = 2, kUid = 3, kDirectory = 4, kExec = 5, kArguments = 6 };

[[noreturn]] void Fail(int step, int err) {
  int record[2] = {step, err};
  ssize_t ignored = write(kStatusFd, record, sizeof record);
  (void)ignored;
  _exit(127);
}

bool ParseId(const char* text, unsigned long& value) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  value = strtoul(text, &end, 10);
  return errno == 0 && *end == '\0' && value < UINT_MAX;
}

}  // namespace

int main(int argc, char** argv) {
  if (fcntl(kStatusFd, F_SETFD, FD_CLOEXEC) != 0) _exit(126);  // started by hand, not by the monitor
  if (argc < 9) Fail(kArguments, EINVAL);

  const bool switchAccount = strcmp(argv[1], "-") != 0;
  unsigned long uid = 0, gid = 0;
  std::vector<gid_t> groups;
  if (switchAccount) {
    if (!ParseId(argv[1], uid) || !ParseId(argv[2], gid)) Fail(kArguments, EINVAL);
    if (strcmp(argv[3], "-") != 0) {
      std::vector<char> list(argv[3], argv[3] + strlen(argv[3]) + 1);
      for (char *save = nullptr, *item = strtok_r(list.data(), ",", &save); item;
           item = strtok_r(nullptr, ",", &save)) {
        unsigned long g = 0;
        if (!ParseId(item, g)) Fail(kArguments, EINVAL);
        groups.push_back(static_cast<gid_t>(g));
      }
    }
  }

  // A raised priority needs the privileges that are about to go; a failure
  // leaves the priority as it was, as a start at the usual priority is better
  // than none.
  if (strcmp(argv[4], "-") != 0) {
    int nice = atoi(argv[4]);
    (void)setpriority(PRIO_PROCESS, 0, nice);
  }

  // Groups first, then the group id, then the user id, after which nothing can
  // be changed back.
  if (switchAccount) {
    if (setgroups(groups.size(), groups.data()) != 0) Fail(kGroups, errno);
    if (setresgid(static_cast<gid_t>(gid), static_cast<gid_t>(gid), static_cast<gid_t>(gid)) != 0) Fail(kGid, errno);
    if (setresuid(static_cast<uid_t>(uid), static_cast<uid_t>(uid), static_cast<uid_t>(uid)) != 0) Fail(kUid, errno);
    if (uid != 0 && setuid(0) == 0) Fail(kUid, EPERM);  // the old account must be out of reach
  }

  if (argv[5][0] != '\0' && chdir(argv[5]) != 0) Fail(kDirectory, errno);

  const char* program = argv[7];
  char** args = argv + 8;
  if (strcmp(argv[6], "1") == 0 && strchr(program, '/') == nullptr)
    execvp(program, args);
  else
    execv(program, args);
  Fail(kExec, errno);
}
