// The engines on their own: what a function's value becomes, where errors
// are, which functions a source defines, and a stop from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/scripting/script_engine.h"
#include "tests/support/wait_for.h"

using scripting::CreateEngine;
using scripting::Engine;
using scripting::ScriptException;
using scripting::Value;

namespace {

// Takes an engine through the order it needs: Parse, then Start, after which its functions can be
// called. An error in any of these steps passes to the caller.
std::unique_ptr<Engine> Started(const std::string& language, const std::string& source) {
  auto engine = CreateEngine(language);
  engine->Parse(source);
  engine->Start();
  return engine;
}

// The engine is a temporary that dies with this statement; the Value owns its string and outlives
// it.
Value Returns(const std::string& language, const std::string& source) { return Started(language, source)->Call("f"); }

// The expected text is a std::string and not a const char*, so that it can hold a zero byte, as
// the Lua case 'x\0y' needs.
struct ValueCase {
  const char* language;
  const char* source;
  Value::Type type;
  std::string text;  // the value as text
};

// std::to_string prints six decimals, so 0.5 is expected as 0.500000. Empty and Other both give an
// empty text; only the comparison of the types tells them apart.
std::string AsText(const Value& v) {
  switch (v.type) {
    case Value::Type::Int32:
      return std::to_string(v.integer);
    case Value::Type::Double:
      return std::to_string(v.number);
    case Value::Type::String:
      return v.text;
    case Value::Type::Bool:
      return v.boolean ? "true" : "false";
    default:
      return "";
  }
}

TEST(ScriptEngine, ValuesOfBothEnginesMapToOneSmallSetOfTypes) {
  // 2147483648 is one more than int32_t holds, and 1 << 40 is a Lua integer far beyond it, so both
  // become doubles. Lua's 2.0 stays a double although it is whole, since Lua keeps floats and
  // integers apart. A JScript function without a return gives Empty, while null gives Other.
  const ValueCase cases[] = {
      {"JScript", "function f() {}", Value::Type::Empty, ""},
      {"JScript", "function f() { return 7; }", Value::Type::Int32, "7"},
      {"JScript", "function f() { return 2147483648; }", Value::Type::Double, "2147483648.000000"},
      {"JScript", "function f() { return 0.5; }", Value::Type::Double, "0.500000"},
      {"JScript", "function f() { return 'ok\\u00e9'; }", Value::Type::String, "ok\xc3\xa9"},
      {"JScript", "function f() { return false; }", Value::Type::Bool, "false"},
      {"JScript", "function f() { return null; }", Value::Type::Other, ""},
      {"JScript", "function f() { return {}; }", Value::Type::Other, ""},
      {"javascript", "function f() { return -3; }", Value::Type::Int32, "-3"},
      {"Lua", "function f() end", Value::Type::Empty, ""},
      {"Lua", "function f() return 7 end", Value::Type::Int32, "7"},
      {"Lua", "function f() return 1 << 40 end", Value::Type::Double, "1099511627776.000000"},
      {"Lua", "function f() return 2.0 end", Value::Type::Double, "2.000000"},
      {"Lua", "function f() return 'x\\0y' end", Value::Type::String, std::string("x\0y", 3)},
      {"LUA", "function f() return true end", Value::Type::Bool, "true"},
      {"Lua", "function f() return {} end", Value::Type::Other, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + ": " + c.source);
    const Value v = Returns(c.language, c.source);
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(AsText(v), c.text);
  }
}

// atParse says which step has to fail: Parse, or one of the steps after it.
struct ErrorCase {
  const char* language;
  const char* source;
  bool atParse;
  int line;  // from 0
  const char* source_kind;
  const char* fragment;
};

TEST(ScriptEngine, SyntaxAndRuntimeErrorsGiveTheirLine) {
  const ErrorCase cases[] = {
      {"JScript", "function f() {\n  return 1 +;\n}", true, 1, "JScript compilation error", "SyntaxError"},
      {"JScript", "function f() {\n\n  return nosuch;\n}", false, 2, "JScript runtime error", "nosuch"},
      {"JScript", "function f() {\n  throw new Error('mine');\n}", false, 1, "JScript runtime error", "Error: mine"},
      {"JScript", "function f() {\n  throw 'bare';\n}", false, -1, "JScript runtime error", "bare"},
      {"Lua", "function f()\n  return 1 +\nend", true, 2, "Lua compilation error", "unexpected symbol"},
      {"Lua", "function f()\n\n  return nosuch.x\nend", false, 2, "Lua runtime error", "nosuch"},
      {"Lua", "function f()\n  error('mine')\nend", false, 1, "Lua runtime error", "mine"},
      // Raised inside a library function: the line is the caller's.
      {"Lua", "function f()\n  return string.rep()\nend", false, 1, "Lua runtime error", "bad argument"},
      {"Lua", "function f()\n  error({})\nend", false, 1, "Lua runtime error", "table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + ": " + c.source);
    auto engine = CreateEngine(c.language);
    try {
      engine->Parse(c.source);
      // Reached only when Parse let the source through, so a syntax error that shows up late is
      // reported even if its text and line match.
      EXPECT_FALSE(c.atParse) << "parsed";
      engine->Start();
      engine->Call("f");
      ADD_FAILURE() << "no error";
    } catch (const ScriptException& e) {
      EXPECT_EQ(e.error.line, c.line);
      EXPECT_EQ(e.error.source, c.source_kind);
      EXPECT_NE(e.error.description.find(c.fragment), std::string::npos) << e.error.description;
      // The position belongs in the line field; no prefix with the chunk's name may be left in the
      // text.
      EXPECT_EQ(e.error.description.find("script:"), std::string::npos) << e.error.description;
    }
  }
}

// The column of a JScript syntax error is that of the token the parser
// stopped at, in characters from 0, wherever it stands in its line.
TEST(ScriptEngine, AJScriptSyntaxErrorGivesItsColumn) {
  // In "var c = ;" the semicolon is character 8, counted from 0. In the case with the two-byte
  // character the second string starts at character 8 but at byte 9, so a count of bytes would
  // fail there.
  const struct {
    const char* source;
    int line;
    int column;
  } cases[] = {
      {"var c = ;", 0, 8},
      {"function f() {\n  var q = 1 +;\n  return q;\n}", 1, 13},
      {"var a = 1 2;\nx = 1;", 0, 10},
      {"function f( { }", 0, 12},
      {"var t = 1;\nvar u = @;", 1, 8},
      {"var u =@;", 0, 7},  // a character the lexer refuses, right after a token
      {"var abc def = 1;", 0, 8},
      {"Run(1, 2, );", 0, 10},
      {"x = a b c; // a comment", 0, 6},
      {"s = '\xC3\xBC' 'x';", 0, 8},  // a character of two bytes before it
      {"return 1;", 0, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto engine = CreateEngine("JScript");
    try {
      // Start is not called: a syntax error has to come out of Parse.
      engine->Parse(c.source);
      ADD_FAILURE() << "parsed";
    } catch (const ScriptException& e) {
      EXPECT_EQ(e.error.source, "JScript compilation error");
      EXPECT_EQ(e.error.line, c.line);
      EXPECT_EQ(e.error.column, c.column) << e.error.description;
    }
  }
  // A script that parses runs as before.
  EXPECT_EQ(Returns("JScript", "function f() { return 7; }").integer, 7);
}

TEST(ScriptEngine, VBScriptAndUnknownNamesAreNotInstalled) {
  // VBScript gets no text of its own; the message repeats whatever name was asked for.
  for (const char* name : {"VBScript", "", "Perl"}) {
    try {
      CreateEngine(name);
      ADD_FAILURE() << name;
    } catch (const scripting::EngineNotInstalled& e) {
      EXPECT_EQ(std::string(e.what()), "The script engine \"" + std::string(name) + "\" is not installed.");
    }
  }
}

TEST(ScriptEngine, FunctionNamesAreTheScriptsOwnInDefinitionOrder) {
  // g holds a function expression and x a number: a global counts by the value it has after the
  // top level has run, not by the way it was declared.
  auto js = Started("JScript",
                    "var x = 1;\nfunction Zeta() {}\nfunction Alpha() {}\nvar g = function() {};\n"
                    "parseInt = function() {};");
  // A replaced built-in keeps the place of its name.
  EXPECT_EQ(js->FunctionNames(), (std::vector<std::string>{"parseInt", "Zeta", "Alpha", "g"}));
  EXPECT_TRUE(js->HasFunction("Alpha"));
  EXPECT_FALSE(js->HasFunction("x"));
  EXPECT_FALSE(js->HasFunction("Missing"));

  // hidden is a local and never becomes a global, so it cannot be called by name. The replaced
  // print stands where the script defines it, last, unlike parseInt above.
  auto lua = Started("Lua",
                     "x = 1\nfunction Zeta() end\nlocal function hidden() end\nfunction Alpha() end\n"
                     "print = function() end");
  EXPECT_EQ(lua->FunctionNames(), (std::vector<std::string>{"Zeta", "Alpha", "print"}));
  EXPECT_FALSE(lua->HasFunction("hidden"));
}

// A loop that never ends, one the script's own error handling tries to
// survive, in each engine.
TEST(ScriptEngine, InterruptFromAnotherThreadEndsAnEndlessScript) {
  // The second case of each language catches errors inside an endless outer loop. A stop raised as
  // an ordinary script error would be swallowed there, and the script would go on.
  const std::pair<const char*, const char*> cases[] = {
      {"JScript", "function f() { for (;;) {} }"},
      {"JScript", "function f() { for (;;) { try { for (;;) {} } catch (e) {} } }"},
      {"Lua", "function f() while true do end end"},
      {"Lua", "function f() while true do pcall(function() while true do end end) end end"},
  };
  for (const auto& [language, source] : cases) {
    SCOPED_TRACE(source);
    // The top level only defines f, so Start returns; the endless loop begins with the Call below.
    auto engine = Started(language, source);
    // The engine asks this while the loop runs: proof that it is inside.
    std::atomic<bool> inside{false};
    // The check runs on the script's thread while this one reads the flag, hence the atomic. It
    // answers true each time, so the stop can only come from Interrupt. It is set before the other
    // thread starts, because SetContinueCheck takes no lock.
    engine->SetContinueCheck([&] {
      inside.store(true);
      return true;
    });
    // Gives true for Interrupted alone. A function that returns gives false, and another exception
    // is thrown again by get().
    auto running = std::async(std::launch::async, [&] {
      try {
        engine->Call("f");
      } catch (const scripting::Interrupted&) {
        return true;
      }
      return false;
    });
    // An Interrupt sent before the loop runs would not show that a running script can be stopped.
    ASSERT_TRUE(support_test::WaitFor([&] { return inside.load(); })) << "the script never ran";
    engine->Interrupt();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "still running";
    EXPECT_TRUE(running.get());
  }
}

TEST(ScriptEngine, ContinueCheckStopsTheRunningThreadsScript) {
  for (const char* language : {"JScript", "Lua"}) {
    auto engine = Started(language, std::string(language) == "Lua" ? "function f() while true do end end"
                                                                   : "function f() { for (;;) {} }");
    int asked = 0;
    // The first two answers let the script go on and the third stops it, which shows that the
    // engine asks repeatedly during one call.
    engine->SetContinueCheck([&] { return ++asked < 3; });
    EXPECT_THROW(engine->Call("f"), scripting::Interrupted) << language;
    // At least three, not exactly three: an engine may ask again after it was told to stop.
    EXPECT_GE(asked, 3);
  }
}

// os.exit would end the whole process (and the test with it, with a status
// that is not 0 in the first case): it ends the
// run as the script's error, also when the script tries to catch it, and
// from the top level as well as from a function.
TEST(ScriptEngine, LuasOsExitEndsOnlyTheScriptsRun) {
  // A line of -2 is this test's own mark for "not checked"; -1 would mean that the engine does not
  // know the line.
  struct Case {
    const char* source;
    bool atStart;
    int line;
    const char* text;
  };
  // The text repeats only the first argument: os.exit(3, true) is reported as os.exit(3). The last
  // two cases catch the error with pcall and then loop or raise one of their own; the run still
  // has to end with the text of os.exit.
  const Case cases[] = {
      {"function f()\n  os.exit(3, true)\nend", false, 1, "os.exit(3) ends only the script's run, not the program"},
      {"function f()\n  os.exit()\nend", false, 1, "os.exit() ends only the script's run, not the program"},
      {"os.exit(false)\nfunction f() end", true, 0, "os.exit(false) ends only the script's run, not the program"},
      {"function f()\n  pcall(os.exit, 0)\n  while true do pcall(error, 'x') end\nend", false, -2,
       "os.exit(0) ends only the script's run, not the program"},
      {"function f()\n  local ok, e = pcall(require('os').exit, 1)\n  error('after: ' .. tostring(e))\nend", false, -2,
       "os.exit(1) ends only the script's run, not the program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto engine = CreateEngine("Lua");
    engine->Parse(c.source);
    try {
      // In the atStart case this call throws, since os.exit stands in the top level and runs
      // before f is defined.
      engine->Start();
      EXPECT_FALSE(c.atStart) << "started";
      engine->Call("f");
      ADD_FAILURE() << "no error";
    } catch (const ScriptException& e) {
      EXPECT_EQ(e.error.source, "Lua runtime error");
      // Compared as a whole, so the last case fails if its own "after: " message takes the place
      // of the first error.
      EXPECT_EQ(e.error.description, c.text);
      if (c.line != -2) {
        EXPECT_EQ(e.error.line, c.line);
      }
    }
  }
}

}  // namespace
