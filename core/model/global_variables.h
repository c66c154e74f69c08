// The global variables: named texts that a "%NAME%" in an alert's or a
// check's text stands for. They are kept in a variables file of their own,
// which the hosts load at start and after every change of the options.
//
// The variables file: one variable a line, "NAME = VALUE". Lines end in "\n"
// (a "\r\n" file reads the same). Reading trims blanks around the line, the
// name and the value; a line without "=" is a name with an empty value; a
// line with an empty name is skipped; a later line of the same name wins.
// In a value a carriage return is written as "\r" and a line feed as "\n"
// (backslash and a letter). A backslash is written doubled only where it
// stands right before such a pair or a line break, so a value may hold a
// literal backslash-n, and older files with plain backslashes (paths, UNC
// names) read unchanged. Lines are written sorted by name.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cfg {
class Configurator;
}

class CGlobalVariableArray {
 public:
  // A walk over the variables in name order. Each step finds the next name
  // anew, so variables may be added or removed during a walk.
  class Position {
   public:
    explicit operator bool() const { return next_.has_value(); }

   private:
    friend class CGlobalVariableArray;
    std::optional<std::string> next_;
  };

  CGlobalVariableArray() = default;
  virtual ~CGlobalVariableArray() = default;
  CGlobalVariableArray(const CGlobalVariableArray&) = delete;
  CGlobalVariableArray& operator=(const CGlobalVariableArray&) = delete;

  // Non-zero and the value when name (case-sensitive) is defined.
  int Lookup(const std::string& name, std::string& value) const;
  // The value slot of name, created empty when absent. The reference is
  // unguarded: use it on the thread that edits the variables, and prefer
  // SetValue where others may read at the same time.
  std::string& operator[](const std::string& name);
  void SetValue(const std::string& name, const std::string& value);
  // Non-zero when a variable was removed.
  int RemoveKey(const std::string& name);
  void RemoveAll();
  // Removes every variable and forgets the file name.
  void Clear();
  size_t GetCount() const;

  Position GetStartPosition() const;
  // The variable at position, and position moves on.
  void GetNextAssoc(Position& position, std::string& name, std::string& value) const;
  // Every variable, in name order.
  std::vector<std::pair<std::string, std::string>> GetAll() const;

  // Writes every variable with a name to the file, replacing it atomically.
  // A null path means the file of the last Load. Failures throw
  // bastrel::SystemError (a missing file name: ERR_INVALID_PARAMETER).
  void Save(const char* path) const;
  // Adds the file's variables (existing ones stay unless the file names
  // them) and remembers the path. Failures throw bastrel::SystemError; the
  // variables read before a failure stay.
  void Load(const char* path);
  // The file of the last Load; empty after Clear.
  std::string GetFileName() const;

  // The text with "%NAME%" replaced by NAME's value, in up to five passes,
  // so values may refer to other variables. Undefined names stay as they
  // are. Expansion stops where the text would grow past 1 MiB: the result
  // is never longer than that, or than the text when it is longer already.
  std::string ProcessNamedItems(const std::string& text) const;

  // The file's line form of a value and back.
  static std::string EscapeValue(const std::string& value);
  static std::string UnescapeValue(const std::string& text);

  static constexpr int kMaxPasses = 5;
  static constexpr size_t kMaxExpandedSize = 1u << 20;

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::string> variables_;
  std::string fileName_;
};

// The process's variables.
extern CGlobalVariableArray g_variables;

// What a host does at start and after every change of its options: when
// "Variables"/"Load" is set, the variables are cleared and the file
// "Variables"/"File Name" is loaded. Load failures pass to the caller.
void LoadGlobalVariables(const cfg::Configurator& config, CGlobalVariableArray& variables = g_variables);
