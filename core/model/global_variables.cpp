/*
 * Keeps a table of named text values, stores it as a text file of "name = value" lines and expands
 * %name% references from it. A line read by Load is split, unescaped and put in the table; Save
 * walks the table, escapes the values and writes them out as one text. Load also remembers its
 * path, which Save uses when given none. One mutex guards both the table and that path, and as a
 * std::mutex it must not be locked again by the thread that holds it. LoadGlobalVariables ties
 * this to the configuration, clearing the table before it loads.
 */
#include "core/model/global_variables.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "core/model/archive.h"
#include "core/model/configurator.h"
#include "system/atomic_file.h"
#include "system/last_error.h"
#include "system/system_error.h"
#include "system/text.h"

CGlobalVariableArray g_variables;

namespace {

using Guard = std::lock_guard<std::mutex>;

// Tests for the letters that follow a backslash in the file's escapes, not for the control
// characters themselves.
bool IsLineBreakPair(char c) { return c == 'r' || c == 'n'; }

}  // namespace

// Returns 1 when the name exists; otherwise 0, with value left as the caller had it.
int CGlobalVariableArray::Lookup(const std::string& name, std::string& value) const {
  Guard guard(lock_);
  auto it = variables_.find(name);
  if (it == variables_.end()) return 0;
  value = it->second;
  return 1;
}

std::string& CGlobalVariableArray::operator[](const std::string& name) {
  Guard guard(lock_);
  return variables_[name];
}

void CGlobalVariableArray::SetValue(const std::string& name, const std::string& value) {
  Guard guard(lock_);
  variables_[name] = value;
}

int CGlobalVariableArray::RemoveKey(const std::string& name) {
  Guard guard(lock_);
  return variables_.erase(name) != 0 ? 1 : 0;
}

// Keeps the remembered file name, so a later Save without a path still has a target; Clear forgets
// that too.
void CGlobalVariableArray::RemoveAll() {
  Guard guard(lock_);
  variables_.clear();
}

void CGlobalVariableArray::Clear() {
  Guard guard(lock_);
  variables_.clear();
  fileName_.clear();
}

size_t CGlobalVariableArray::GetCount() const {
  Guard guard(lock_);
  return variables_.size();
}

// A position holds the next name rather than an iterator, so it stays usable when the table
// changes between calls. For an empty table it holds nothing.
CGlobalVariableArray::Position CGlobalVariableArray::GetStartPosition() const {
  Guard guard(lock_);
  Position position;
  if (!variables_.empty()) position.next_ = variables_.begin()->first;
  return position;
}

void CGlobalVariableArray::GetNextAssoc(Position& position, std::string& name, std::string& value) const {
  Guard guard(lock_);
  if (!position.next_) return;
  // If the remembered name has been removed meanwhile, the walk goes on with the next one in
  // order; when none is left it ends, with name and value untouched.
  auto it = variables_.lower_bound(*position.next_);
  if (it == variables_.end()) {
    position.next_.reset();
    return;
  }
  name = it->first;
  value = it->second;
  if (++it == variables_.end()) {
    position.next_.reset();
  } else {
    position.next_ = it->first;
  }
}

std::vector<std::pair<std::string, std::string>> CGlobalVariableArray::GetAll() const {
  Guard guard(lock_);
  return {variables_.begin(), variables_.end()};
}

std::string CGlobalVariableArray::GetFileName() const {
  Guard guard(lock_);
  return fileName_;
}

// ---- the file --------------------------------------------------------------------------------

std::string CGlobalVariableArray::EscapeValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\') {
      size_t end = i;
      while (end < value.size() && value[end] == '\\') ++end;
      const char next = end < value.size() ? value[end] : '\0';
      // Only a run that a reader could take for part of an escape is doubled.
      const bool doubled = IsLineBreakPair(next) || next == '\r' || next == '\n';
      out.append((end - i) * (doubled ? 2 : 1), '\\');
      // The loop's own increment then lands on the character after the run.
      i = end - 1;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string CGlobalVariableArray::UnescapeValue(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // A run of backslashes is judged as a whole by the character after it. Before r or n, three
    // give one backslash and a line break, two give one backslash and the plain letter; before
    // anything else the run is kept.
    size_t end = i;
    while (end < text.size() && text[end] == '\\') ++end;
    const size_t run = end - i;
    const char next = end < text.size() ? text[end] : '\0';
    if (IsLineBreakPair(next)) {
      // Pairs of backslashes stand for one each; an odd one escapes the letter.
      out.append(run / 2, '\\');
      if (run % 2 == 1) {
        out += next == 'r' ? '\r' : '\n';
      } else {
        out += next;
      }
      // The letter was consumed with the run, so it is skipped as well.
      i = end;
    } else {
      out.append(run, '\\');
      i = end - 1;
    }
  }
  return out;
}

void CGlobalVariableArray::Save(const char* path) const {
  std::string text;
  std::string target;
  {
    Guard guard(lock_);
    target = path != nullptr ? std::string(path) : fileName_;
    for (const auto& [name, value] : variables_) {
      // A name with a line break could not be read back as one line.
      if (name.empty() || name.find_first_of("\r\n") != std::string::npos) continue;
      text += name + " = " + EscapeValue(value) + "\n";
    }
  }
  if (target.empty()) throw bastrel::SystemError(bastrel::ERR_INVALID_PARAMETER);
  try {
    bastrel::AtomicFile::Replace(target, text.data(), text.size());
  } catch (std_error::Error& error) {
    error.Clarify("The variables file \"%s\" cannot be saved", target.c_str());
    throw;
  }
}

// Adds to what the table already holds, and a repeated name takes its last value. Lines are stored
// as they are read, so a read error leaves the earlier ones in place.
void CGlobalVariableArray::Load(const char* path) {
  if (path == nullptr || *path == '\0') throw bastrel::SystemError(bastrel::ERR_INVALID_PARAMETER);
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), &std::fclose);
  if (!file) throw bastrel::SystemError::FromErrno(errno);
  std::string line;
  auto take = [this, &line] {
    const std::string trimmed = bastrel::Trim(line);
    // Cleared before the early returns, or a skipped line would run into the next one.
    line.clear();
    if (trimmed.empty()) return;
    // Only the first equals sign splits: "a = b=c" gives a the value "b=c". Without one, the whole
    // line is a name with an empty value.
    const size_t equals = trimmed.find('=');
    const std::string name = bastrel::Trim(trimmed.substr(0, equals));
    if (name.empty()) return;
    const std::string value =
        equals == std::string::npos ? std::string() : UnescapeValue(bastrel::Trim(trimmed.substr(equals + 1)));
    Guard guard(lock_);
    variables_[name] = value;
  };
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    for (size_t i = 0; i < got; ++i) {
      if (buffer[i] == '\n') {
        take();
      } else {
        line += buffer[i];
      }
    }
  }
  if (std::ferror(file.get())) throw bastrel::SystemError::FromErrno(errno != 0 ? errno : EIO);
  // The last line may lack a line feed. This must come before the lock below, which take()
  // acquires itself.
  take();
  Guard guard(lock_);
  fileName_ = path;
}

// ---- substitution ---------------------------------------------------------------------------

std::string CGlobalVariableArray::ProcessNamedItems(const std::string& text) const {
  Guard guard(lock_);
  std::string result = text;
  for (int pass = 0; pass < kMaxPasses && !variables_.empty(); ++pass) {
    bool replaced = false;
    for (const auto& [name, value] : variables_) {
      if (name.empty()) continue;  // "%%" is no reference
      const std::string token = "%" + name + "%";
      size_t found = result.find(token);
      if (found == std::string::npos) continue;
      std::string next;
      size_t from = 0;
      while (found != std::string::npos) {
        next.append(result, from, found - from);
        // The whole text once this one is replaced: the part done, the value
        // and the part still to go (a tail left by an earlier pass counts too).
        const size_t after = next.size() + value.size() + (result.size() - found - token.size());
        if (value.size() > token.size() && after > kMaxExpandedSize) {
          // Too big to go on: the rest stays unexpanded.
          next.append(result, found, std::string::npos);
          return next;
        }
        next += value;
        // Continues behind the token in the old text, so the inserted value isn't searched for the
        // same token in this pass.
        from = found + token.size();
        found = result.find(token, from);
      }
      next.append(result, from, std::string::npos);
      result = std::move(next);
      replaced = true;
    }
    if (!replaced) break;
  }
  return result;
}

void LoadGlobalVariables(const cfg::Configurator& config, CGlobalVariableArray& variables) {
  if (config.ReadInt("Variables", "Load", 0) == 0) return;
  std::string fileName;
  config.ReadStr("Variables", "File Name", "", fileName);
  // Comes after the switch is checked, so a disabled setting leaves the table alone. If the load
  // then throws, the former variables are already gone.
  variables.Clear();
  variables.Load(fileName.c_str());
}
