// Fuzz targets that load items: nothing a loaded item does may reach the real
// settings, so the hives are moved to a folder of the run's own.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

inline void UsePrivateHives() {
  char pattern[] = "/tmp/corvane-fuzz-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (made == nullptr) ::abort();
  const std::string dir = made;
  ::setenv("CORVANE_USER_HIVE", (dir + "/user.db").c_str(), 1);
  ::setenv("CORVANE_MACHINE_HIVE", (dir + "/machine.db").c_str(), 1);
}
