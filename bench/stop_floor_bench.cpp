// What stopping N sleeping threads costs at the least, beside the stop of
// all in engine_scale_bench. Run by hand from a release build, pinned like
// the scale bench:
//
//   taskset -c 2,3 build-release/bench/stop_floor_bench [N...]
//
// Each of N threads sleeps on a futex word of its own with a far deadline,
// as a worker sleeps between passes, on a stack carved from one mapping
// (so that the C library gives nothing back at its end) and with the
// system's futex table, as the engine runs its workers. The stop sets each
// word and wakes its thread, one after another; the last thread to end
// wakes the stopper. Columns: the wall time from the first wake to the
// last end, the process's CPU over it, and that CPU per thread. kill_s is
// what the kernel alone takes to end the same N sleepers: a child process
// makes them and is killed, timed from the kill to its reaping. N defaults
// to 1,000, 10,000 and 30,000, each in turn.
#include <linux/futex.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr size_t kStack = 64 * 1024;

struct Sleeper {
  std::atomic<uint32_t> word{0};
  pthread_t thread{};
};

std::atomic<int> g_started{0};
std::atomic<int> g_live{0};
std::atomic<uint32_t> g_allEnded{0};

long Futex(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* until, uint32_t bits) {
  return syscall(SYS_futex, word, op, value, until, nullptr, bits);
}

void* Sleep(void* argument) {
  auto* sleeper = static_cast<Sleeper*>(argument);
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += 3600;
  g_started.fetch_add(1);
  while (sleeper->word.load() == 0) Futex(&sleeper->word, FUTEX_WAIT_BITSET_PRIVATE, 0, &until, FUTEX_BITSET_MATCH_ANY);
  if (g_live.fetch_sub(1) == 1) {
    g_allEnded.store(1);
    Futex(&g_allEnded, FUTEX_WAKE_PRIVATE, 1, nullptr, 0);
  }
  return nullptr;
}

double ProcessCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One mapping for the stacks of N sleepers, their guard pages included.
char* MapStacks(size_t bytes) {
  void* slab =
      mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  return slab == MAP_FAILED ? nullptr : static_cast<char*>(slab);
}

// N sleepers on stacks carved from one mapping; returns how many started.
int MakeSleepers(int count, Sleeper* sleepers, char* slab) {
  const size_t guard = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t step = guard + kStack;
  g_started = 0;
  g_live = count;
  g_allEnded = 0;
  int made = 0;
  for (; made < count; ++made) {
    char* stack = slab + made * step;
    mprotect(stack, guard, PROT_NONE);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack + guard, kStack);
    const int result = pthread_create(&sleepers[made].thread, &attributes, &Sleep, &sleepers[made]);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
      fprintf(stderr, "thread %d: %s\n", made, strerror(result));
      break;
    }
  }
  g_live.fetch_sub(count - made);
  while (g_started.load() < made) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::seconds(1));  // every one asleep
  return made;
}

// The kernel's own end of N sleepers: the whole process killed at once.
double KillSeconds(int count, size_t bytes) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    char* slab = MapStacks(bytes);
    if (slab == nullptr) _exit(1);
    auto sleepers = std::make_unique<Sleeper[]>(count);
    MakeSleepers(count, sleepers.get(), slab);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  const bool started = child > 0 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (child < 0) return -1;
  const auto begin = std::chrono::steady_clock::now();
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return started ? seconds : -1;
}

int Run(int count) {
  const size_t bytes = (static_cast<size_t>(sysconf(_SC_PAGESIZE)) + kStack) * count;
  char* slab = MapStacks(bytes);
  if (slab == nullptr) {
    perror("mmap");
    return 1;
  }
  auto sleepers = std::make_unique<Sleeper[]>(count);
  const int made = MakeSleepers(count, sleepers.get(), slab);

  const auto begin = std::chrono::steady_clock::now();
  const double cpu = ProcessCpu();
  for (int i = 0; i < made; ++i) {
    sleepers[i].word.store(1);
    Futex(&sleepers[i].word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, 0);
  }
  while (made > 0 && g_allEnded.load() == 0) Futex(&g_allEnded, FUTEX_WAIT_PRIVATE, 0, nullptr, 0);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const double spent = ProcessCpu() - cpu;
  for (int i = 0; i < made; ++i) pthread_join(sleepers[i].thread, nullptr);
  munmap(slab, bytes);

  const double killed = made == count ? KillSeconds(count, bytes) : -1;
  printf("%6d %7.3f %7.3f %8.1f %7.3f\n", made, wall, spent, made > 0 ? spent / made * 1e6 : 0.0, killed);
  fflush(stdout);
  return made == count && killed >= 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The system's futex table, as the engine asks for (PR_FUTEX_HASH,
  // PR_FUTEX_HASH_SET_SLOTS, 0 slots); older kernels ignore it.
  prctl(78, 1, 0, 0, 0);
  rlimit tasks{};
  getrlimit(RLIMIT_NPROC, &tasks);
  tasks.rlim_cur = tasks.rlim_max;
  setrlimit(RLIMIT_NPROC, &tasks);
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(atoi(argv[i]));
  if (counts.empty()) counts = {1000, 10000, 30000};
  printf("     N  stop_s     cpu us_thread  kill_s\n");
  int failed = 0;
  for (int count : counts) failed |= Run(count);
  return failed;
}
