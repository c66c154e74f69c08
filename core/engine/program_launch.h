// Starting a program for a check or an alert with the settings both kinds
// share: a priority, hidden output, a start folder and another account.
#pragma once

#include <cstdint>
#include <string>

#include "system/process_launcher.h"

struct ProgramStart {
  // Split into words by the launcher; no shell runs.
  std::string command;
  // The program's working folder; empty keeps ours.
  std::string directory;
  // 0 high, 1 normal, any other idle.
  int32_t priority = 1;
  // Output and errors go to the null device too (input always does: a
  // program never reads the monitor's).
  bool hideConsole = false;
  // Started as this account, logged on for the purpose, when set.
  bool runAs = false;
  std::string user;
  std::string domain;
  std::string password;
};

// The creation flags of a "Priority": 0 high, 1 normal, any other idle.
uint32_t PriorityClassOf(int32_t priority);

// Starts the program in a process group of its own. Throws
// bastrel::SystemError (a failed logon included).
bastrel::ProcessInformation StartProgram(const ProgramStart& start);
