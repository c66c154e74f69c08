// ScriptHost: runs the main function of a check's or an alert's script
// ("ScriptLanguage", "SourceCode", "MainFunction") on the calling thread.
//
// The source is assembled first: every "%include:<file>%" is replaced by the
// file's content (also inside included files), and the lines of the result
// are remembered with the file and line they came from, so that error
// messages name the line of the file the user wrote.
//
// One script runs at a time in the process. A stop of the worker that runs
// it ends a running script (and a wait for another one to finish) with
// std_error::TerminateEvent.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/model/check_data.h"
#include "platform/scripting/script_engine.h"

// The script check's verdict on what its main function returned: returns
// when it passes, else throws the failure text (code 0, severity Error).
void JudgeScriptResult(const std::string& function, const scripting::Value& result);

class ScriptHost {
 public:
  // One inlined file: its lines are first - 1 to end - 1 of the assembled
  // source (counted from 0; the first and last of them may share the line
  // with text around the directive).
  struct IncludeRecord {
    int32_t firstLine = 0;
    int32_t endLine = 0;
    std::string fileName;
  };

  // The assembled source may not grow beyond this, nor includes nest deeper.
  static constexpr size_t kMaxSourceSize = 16 * 1024 * 1024;
  static constexpr int kMaxIncludeDepth = 32;

  explicit ScriptHost(const _data::ScriptData& data) : data_(data) {}

  // Runs "MainFunction" and returns its value. Script errors are
  // std_error::Error (code 0, severity Error) with the formatted text; an
  // engine that does not exist is a std_error::Error made from a ComError.
  scripting::Value Run();
  // Whether the source parses; when names is given, fills it with the
  // functions the script defines, which runs the script's top level. A
  // syntax error goes into error when given (its line is one of the
  // assembled source: see MapSourceLine). An engine that does not exist is
  // thrown as Run throws it.
  bool EnumFunctions(std::vector<std::string>* names, scripting::ScriptError* error = nullptr);
  // A running listing or run on this host ends soon after *stop turns true
  // (set from any thread; null: only the worker's stop ends it).
  void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }

  // Maps a line of the assembled source (from 0): the line of the main
  // source that holds it (or the directive that brought it in), its line
  // in its own file (from 0) and that file's name (empty: the main source).
  void MapSourceLine(int line, int& outerLine, int& fileLine, std::string& fileName) const;
  // "SourceCode" with its includes inlined; refills the include list.
  std::string AssembleSource();
  // The message of a script error.
  std::string FormatError(const scripting::ScriptError& error) const;

  const std::vector<IncludeRecord>& Includes() const { return includes_; }

 private:
  struct LineOrigin {
    int file;  // index into includes_, -1 for the main source
    int line;
    int outerLine;
  };
  void Expand(const std::string& text, int file, int outerLine, std::vector<std::string>& active, std::string& out);
  void Emit(const char* begin, const char* end, int file, int& line, int outerLine, std::string& out);
  // Assembles and parses; a syntax error is thrown formatted.
  std::unique_ptr<scripting::Engine> Prepare();
  // The line feeds assembled so far: every line begun has ended but the last.
  int32_t LineFeeds() const { return static_cast<int32_t>(origins_.size()) - (atLineStart_ ? 0 : 1); }

  const _data::ScriptData& data_;
  std::vector<IncludeRecord> includes_;
  std::vector<LineOrigin> origins_;
  bool atLineStart_ = true;
  const std::atomic<bool>* stop_ = nullptr;
};
