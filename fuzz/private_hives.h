// Fuzz targets that load items: nothing a loaded item does may reach the real
// settings, so the hives are moved to a folder of the run's own.
#pragma once

#include <stdlib.h>

#include <string>

#include "run_folder.h"

inline void UsePrivateHives() {
  const std::string dir = RunFolder();
  ::setenv("CORVANE_USER_HIVE", (dir + "/user.db").c_str(), 1);
  ::setenv("CORVANE_MACHINE_HIVE", (dir + "/machine.db").c_str(), 1);
}
