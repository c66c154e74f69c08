// Starting a program for a check or an alert with the settings both kinds
// share: a priority, hidden output, a start folder and another account.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "system/process_launcher.h"

struct ProgramStart {
  // The program and its arguments, each as the program gets it (see
  // SplitCommand); no shell runs.
  std::vector<std::string> arguments;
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

// What a "%name%" of a command line stands for; the text unchanged when it
// names nothing.
using NamedItemExpander = std::function<std::string(const std::string& reference)>;
// The value of a one-letter "%c" placeholder in value; false when there is
// none of that letter.
using PlaceholderExpander = std::function<bool(char letter, std::string& value)>;

// Splits a command line into words first and puts the values of its named
// items (and placeholders, when given) into the word each stands in, so that
// a value with blanks or quotes in it (an error text from a server, say)
// stays inside the argument the user wrote it in. A "%" that starts neither
// stays as it is.
std::vector<std::string> SplitCommand(const std::string& commandLine, const NamedItemExpander& named,
                                      const PlaceholderExpander& placeholder = nullptr);
