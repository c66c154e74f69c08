// The script check's verdicts, a stop of a script that never ends, and the
// script alert.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/engine/script_host.h"
#include "core/engine/tests/engine_test_support.h"
#include "core/model/alert_types.h"
#include "tests/support/peers/proto_peers.h"
#include "tests/support/test_account.h"
#include "tests/support/wait_for.h"

using engine_test::ActiveEngine;
using engine_test::ElapseWait;
using item_test::LogCollector;
using scripting::Value;
using support_test::WaitFor;
using ::testing::StartsWith;

namespace {

// Stands for "no error thrown" in Judged and Verdict, so that passes and failures can be compared
// as plain texts.
constexpr const char* kPasses = "passes";

// JudgeScriptResult returns quietly for a pass and throws for a failure; this turns both into a
// text. Code and severity are checked here, so every failing case of the table is held to them.
std::string Judged(const Value& v) {
  try {
    JudgeScriptResult("Main", v);
  } catch (const std_error::Error& e) {
    EXPECT_EQ(e.Code(), 0u);
    EXPECT_EQ(e.Severity(), std_error::SEVERITY_ERROR);
    return e.Message();
  }
  return kPasses;
}

// Engines give no 2-byte integers, singles or currency; what is no value of
// the listed types stands for them here.
TEST(ScriptVerdict, EachTypeOfResultIsJudgedByItsOwnRule) {
  // Numbers fail only when they are exactly zero, so -1 and even 1e-300 pass. A real zero is
  // written with an exponent, which tells it from the integer 0 in the message. Of the texts only
  // the words for success pass, and an empty one is quoted like any other.
  const std::pair<Value, std::string> cases[] = {
      {Value(), "Function 'Main' returns nothing"},
      {Value::Int(0), "Function 'Main' returns 0"},
      {Value::Int(-1), kPasses},
      {Value::Real(0.0), "Function 'Main' returns 0.000000e+00"},
      {Value::Real(1e-300), kPasses},
      {Value::Str("TRUE"), kPasses},
      {Value::Str("Success"), kPasses},
      {Value::Str("yes"), "Function 'Main' returns 'yes'"},
      {Value::Str(""), "Function 'Main' returns ''"},
      {Value::Boolean(true), kPasses},
      {Value::Boolean(false), "Function 'Main' returns false"},
      {Value::OtherType(), "Function 'Main' returns unexpected type"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(Judged(value), expected);
}

// NewScript sets up a check without running it. Verdict then calls RunCheck on the test's own
// thread and gives the error's text, while the tests that use RunOnce or Start go through the
// engine's worker.
class ScriptCheck : public ActiveEngine {
 protected:
  ScriptProto* NewScript(const char* language, const std::string& source, const char* function = "Run") {
    auto* check = New<ScriptProto>(otScript);
    check->put_ScriptLanguage4313(language);
    check->put_SourceCode4314(source);
    check->put_MainFunction4315(function);
    check->put_Interval4122(60);
    return check;
  }
  std::string Verdict(IProtoItem* check) {
    try {
      check->RunCheck();
    } catch (const std_error::Error& e) {
      return e.Message();
    }
    return kPasses;
  }

  peers_test::TempDir dir_;
};

TEST_F(ScriptCheck, RealScriptsPassAndFail) {
  // The same rules, now with values that come from the engines. JScript's null is a value of an
  // unlisted type, while a function without a return gives nothing. Lua keeps 0 and 0.0 apart, so
  // their messages differ. 0.25 * 4 is 1 and passes. The lower-case 'success' passes too, as case
  // does not count.
  const std::tuple<const char*, const char*, std::string> cases[] = {
      {"JScript", "function Run() { return 'TRUE'; }", kPasses},
      {"JScript", "function Run() { return 'yes'; }", "Function 'Run' returns 'yes'"},
      {"JScript", "function Run() { return null; }", "Function 'Run' returns unexpected type"},
      {"JScript", "function Run() { }", "Function 'Run' returns nothing"},
      {"JScript", "function Run() { return 0.25 * 4; }", kPasses},
      {"Lua", "function Run() return 0 end", "Function 'Run' returns 0"},
      {"Lua", "function Run() return 0.0 end", "Function 'Run' returns 0.000000e+00"},
      {"Lua", "function Run() return 'success' end", kPasses},
      {"Lua", "function Run()\n  local t = nil\n  return t.x\nend",
       "Source: Lua runtime error line:3 position:1.  Description:attempt to index a nil value (local 't')"},
  };
  for (const auto& [language, source, expected] : cases) {
    EXPECT_EQ(Verdict(NewScript(language, source)), expected) << source;
  }
}

TEST_F(ScriptCheck, ANewCheckPassesThroughItsWorker) {
  // No language, source or function is set, so this runs what a new check holds by default.
  auto* check = New<ScriptProto>(otScript);
  check->put_Interval4122(60);
  EXPECT_EQ(check->GetShortDescription(), "JScript(func:Run)");
  EXPECT_EQ(RunOnce(check).first, osOk);

  // The same check is used again: the changed language takes effect at its next run, and the
  // missing engine becomes the check's error.
  check->put_ScriptLanguage4313("VBScript");
  EXPECT_EQ(RunOnce(check), std::make_pair(osError, std::string("The script engine \"VBScript\" is not installed.")));
}

// A stop of the check ends a script that never returns, and its worker
// with it, and counts as no failure. The Lua script tells through a file
// that it has begun; a second check waiting for its turn meanwhile ends on
// its own stop.
TEST_F(ScriptCheck, AStopEndsAScriptThatNeverReturns) {
  LogCollector log;
  const std::string begun = dir_ / "begun";
  // The file is created before the endless loop starts, so once it exists the script is known to
  // be running.
  ScriptProto* looping = NewScript(
      "Lua", "function Run()\n  local f = io.open('" + begun + "', 'w')\n  f:close()\n  while true do end\nend");
  looping->Start();
  // The worker first waits out kFirstPause on the test's clock; the script begins only after that
  // pause has been let go by.
  EXPECT_EQ(ElapseWait(clock), kFirstPause.count());
  // Without this wait the stop could come before the script had begun, and the test would say
  // nothing about ending a running one.
  ASSERT_TRUE(WaitFor([&] { return std::ifstream(begun).good(); })) << "the script never began";

  ScriptProto* waiting = NewScript("JScript", "function Run() { return true; }");
  waiting->Start();
  EXPECT_EQ(ElapseWait(clock), kFirstPause.count());
  waiting->Stop();
  // The one worker left is the looping check's, so the waiting check ended without the loop having
  // to end first.
  EXPECT_TRUE(WaitFor([] { return SafeThread::LiveWorkers() == 1; })) << "the waiting check runs on";
  EXPECT_EQ(waiting->status(), osNotChecked);

  looping->Stop();
  // The wait has a bound, so a script that cannot be stopped fails the test instead of hanging it.
  EXPECT_TRUE(SafeThread::WaitForWorkers(std::chrono::seconds(30))) << "the script runs on";
  EXPECT_EQ(looping->state(), stStopped);
  EXPECT_EQ(looping->status(), osNotChecked);
  EXPECT_EQ(looping->get_statFailCount4327(), 0);

  // The same for the other engine. This script gives no sign that it has begun, so the stop may
  // come before the loop or inside it; either way the worker has to end.
  ScriptProto* js = NewScript("JScript", "function Run() { for (;;) {} }");
  js->Start();
  EXPECT_EQ(ElapseWait(clock), kFirstPause.count());
  js->Stop();
  EXPECT_TRUE(SafeThread::WaitForWorkers(std::chrono::seconds(30))) << "the script runs on";
  EXPECT_EQ(js->get_statFailCount4327(), 0);
  EXPECT_FALSE(log.Contains("did not end")) << "a worker was given up on";
}

TEST_F(ScriptCheck, TheScriptAlertRunsItsFunctionAndReportsItsErrors) {
  // Only the alert's script matters here; the check's own source is never run.
  auto* check = NewScript("JScript", "function Run() { return true; }");
  stdl::aptr<IAlertItem> alert = check->GetAlerts().Add(atRunScript);
  const std::string out = dir_ / "alert.out";
  alert->SetString(_data::IDP_SCRIPT_LANGUAGE, "Lua");
  // A check whose function returned false would fail; the alert returns it to show that no verdict
  // is made of it.
  alert->SetString(_data::IDP_SCRIPT_SOURCE_CODE, "function Notify()\n  local f = io.open('" + out +
                                                      "', 'w')\n  f:write('fired')\n  f:close()\n"
                                                      "  return false\nend");
  alert->SetString(_data::IDP_SCRIPT_MAIN_FUNCTION, "Notify");
  EXPECT_EQ(alert->GetInfo(), "Notify");
  EXPECT_EQ(alert->GetTypeName(), "Run Script");
  alert->Run();  // what it returns counts for nothing
  std::string text;
  ASSERT_TRUE(peers_test::ReadFile(out, &text));
  EXPECT_EQ(text, "fired");

  // Lua's error puts the chunk's name and line in front of its text. The expected description
  // holds the text alone, with the line given separately as line:2.
  alert->SetString(_data::IDP_SCRIPT_SOURCE_CODE, "function Notify()\n  error('no mail server')\nend");
  try {
    alert->Run();
    ADD_FAILURE() << "ran";
  } catch (const std_error::Error& e) {
    EXPECT_STREQ(e.Message(), "Source: Lua runtime error line:2 position:1.  Description:no mail server");
  }
}

// A secured check's script starts its programs as the check's account: the
// shell it runs does not find root again.
using ScriptCheckRunAs = support_test::WithTestAccount<ScriptCheck>;

TEST_F(ScriptCheckRunAs, ProgramsTheScriptStartsRunAsTheChecksAccount) {
  // The test account has to create its file in this folder. The sticky bit still keeps accounts
  // from removing each other's files.
  std::filesystem::permissions(dir_.Path(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  const std::string out = dir_ / "who";
  // os.execute returns true only when the command succeeded, so a passing check also shows that
  // the shell could write the file.
  ScriptProto* check = NewScript("Lua", "function Run() return os.execute('id -u > " + out + "') end");
  check->put_ThreadSecured4132(true);
  check->put_ThreadUserName4134(account_->Name());
  check->put_ThreadUserDomain4133("");
  check->put_ThreadUserPassword4135(kPassword);
  check->put_ThreadSecurityType4530(0);
  EXPECT_EQ(RunOnce(check), std::make_pair(osOk, std::string("Success")));
  // Two proofs are taken: the file's owner is the account the shell opened it as, and the text is
  // the id the started program saw. Some shells set their effective id back to the real one at
  // start, so changing the effective id alone would not be enough.
  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(static_cast<long>(st.st_uid), account_->Uid());
  std::string text;
  EXPECT_TRUE(peers_test::ReadFile(out, &text));
  EXPECT_EQ(text, std::to_string(account_->Uid()) + "\n");
}

}  // namespace
