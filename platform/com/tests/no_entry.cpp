// A library that loads but is no plug-in. Loading it runs its constructor,
// which leaves a file where CORVANE_TEST_LOADED_MARK names one: a refusal
// that comes before loading leaves none.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int CorvaneNotAPlugin() { return 1; }

namespace {

__attribute__((constructor)) void MarkLoaded() {
  const char* mark = std::getenv("CORVANE_TEST_LOADED_MARK");
  if (mark == nullptr || mark[0] == '\0') return;
  const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace
