// Creation of the checks of the Add New Checks wizard: one group per machine
// group and in it one copy of the template per machine, with the machine's
// address and description, built in the scratch manager and then merged into
// the document's manager.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "wizards/machine_groups.h"

class GlobalManager;

namespace fennick {

struct CreationResult {
  int created = 0;
  // Machines left out because the document already has that very check.
  int skipped = 0;
  // The document gained items (checks, or only a group for a source
  // without machines).
  bool changed = false;
  // What failed, one text each; the rest was made all the same.
  std::vector<std::string> errors;
};

// Sets a check's address and description as the wizard does: only what
// differs, and only what the check's own hook allows.
void SetMachine(GlobalManager& manager, uint32_t check, const MachineEntry& machine);

// Builds the checks in scratch from the template check templateId (a check
// of scratch) and merges them into destination. A machine whose check the
// destination already holds (a check of the same type and settings for the
// same address, in the group of that name) is skipped, so running the
// wizard again over the same machines adds nothing. When the template is
// started (scratch is passive: that is only its state), the merge starts
// the new checks in destination; otherwise they stay stopped. The template
// is used up: scratch is left empty either way. created counts as it goes,
// for a progress bar on another thread.
CreationResult CreateChecks(GlobalManager& scratch, GlobalManager& destination, uint32_t templateId,
                            const std::vector<MachineGroup>& groups, std::atomic<int>* created = nullptr);

}  // namespace fennick
