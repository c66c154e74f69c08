// The machines the Add New Checks wizard makes checks for, grouped by the
// source they came from (a file, a domain): one group of checks each.
#pragma once

#include <string>
#include <vector>

namespace fennick {

struct MachineEntry {
  std::string address;
  std::string description;
};

struct MachineGroup {
  std::string name;
  std::vector<MachineEntry> machines;
};

}  // namespace fennick
