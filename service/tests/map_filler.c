/* Preloaded into the service by its tests: takes entries of the process's
   memory map until only CORVANE_TEST_MAPS_LEFT of vm.max_map_count are
   left, as a process that already holds that many would find them. The
   machine's setting is never touched. Raw system calls, so that no
   sanitizer's wrappers count or refuse them. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

static long ReadNumber(const char* path) {
  FILE* file = fopen(path, "r");
  long value = -1;
  if (file != NULL) {
    if (fscanf(file, "%ld", &value) != 1) value = -1;
    fclose(file);
  }
  return value;
}

static long CountMaps(void) {
  FILE* file = fopen("/proc/self/maps", "r");
  long lines = 0;
  if (file == NULL) return -1;
  for (int c; (c = fgetc(file)) != EOF;)
    if (c == '\n') ++lines;
  fclose(file);
  return lines;
}

__attribute__((constructor)) static void FillMaps(void) {
  const char* left = getenv("CORVANE_TEST_MAPS_LEFT");
  if (left == NULL) return;
  const long most = ReadNumber("/proc/sys/vm/max_map_count");
  const long taken = CountMaps();
  const long wanted = most - taken - atol(left);
  if (most <= 0 || taken < 0 || wanted <= 0) return;
  /* Every other page readable: each page an entry of its own. */
  const long page = sysconf(_SC_PAGESIZE);
  const long pages = wanted + 1;
  char* area = (char*)syscall(SYS_mmap, NULL, (size_t)(pages * page), PROT_NONE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) return;
  for (long i = 1; i < pages; i += 2) syscall(SYS_mprotect, area + i * page, (size_t)page, PROT_READ);
}
