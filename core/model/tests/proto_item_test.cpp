// The check item: commands in passive and active mode, dependencies,
// failure and restoration, texts, the property sheet, XML and records; and
// the alert list it owns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "core/model/alert_manager.h"
#include "core/model/alert_types.h"
#include "core/model/archive.h"
#include "core/model/c_format.h"
#include "core/model/check_types.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "core/model/tests/item_test_support.h"
#include "core/model/user_interface.h"
#include "core/model/xml_saver.h"
#include "tests/support/error_text.h"
#include "tests/support/temporary_hives.h"
#include "tests/support/wait_for.h"

using item_test::DispatchAll;
using item_test::FakeEngine;
using item_test::RecordingListener;
using item_test::Without;
using ::testing::EndsWith;
using ::testing::HasSubstr;

namespace {

using support_test::ErrorText;

// The container starts passive, where commands just change the stored state. Tests that need a
// worker switch to active mode themselves.
class Checks : public ::testing::Test {
 protected:
  Checks() {
    manager.listener = &listener;
    manager.SetPassiveMode(true);
  }

  // The pointer belongs to the container and is valid until the item is deleted, unless the test
  // holds an ItemPtr as well.
  IProtoItem* NewCheck(const std::string& address = "host1") {
    IProtoItem* check = manager.GetProto(manager.NewItem(kRootGroupId, otPing));
    check->put_Address4120(address);
    return check;
  }
  // Delivers the queued events first, then takes what the listener recorded, without the "command"
  // entries. Taking empties the record, so a bare call serves to throw away the events of the
  // preparations.
  std::vector<std::string> Heard() {
    DispatchAll(manager);
    return Without(listener.Take(), "command");
  }
  // Builds the text the listener records for a state change: for id 5 going from stopped to
  // started it is "state 5 0->1 p0".
  std::string State(const IProtoItem* check, int from, int to, int persistent = 0) {
    return bastrel::Format("state %u %d->%d p%d", check->id(), from, to, persistent);
  }

  // Declared before the manager, which keeps a pointer to it. Members are destroyed in reverse
  // order, so the listener outlives the manager.
  RecordingListener listener;
  GlobalManager manager;
};

// ---- commands ----

TEST_F(Checks, PassiveCommandsOnlyChangeTheState) {
  IProtoItem* check = NewCheck();
  Heard();
  const size_t history = check->GetEvents().size();
  check->Stop();  // stopped already: nothing at all
  EXPECT_TRUE(Heard().empty());
  EXPECT_EQ(check->GetEvents().size(), history);

  check->CheckNow();
  EXPECT_EQ(Heard(), std::vector<std::string>{State(check, 0, 1)});
  // The check is started already, so none of these three commands may change the state or send an
  // event.
  check->CheckNow();
  check->ContinueTimeout();
  check->Start();
  EXPECT_TRUE(Heard().empty());
  check->Hold(true);
  // Holding a started check goes through stopped, hence two events: 1->0 and then 0->3.
  EXPECT_EQ(Heard(), (std::vector<std::string>{State(check, 1, 0), State(check, 0, 3)}));
  check->Stop();  // a held check becomes stopped in passive mode
  EXPECT_EQ(check->state(), stStopped);
  check->Hold(true);
  // Releasing a hold leads to stopped, whatever the check did before it was held.
  check->Hold(false);
  EXPECT_EQ(check->state(), stStopped);
  check->ContinueTimeout();
  EXPECT_EQ(check->state(), stStarted);
}

TEST_F(Checks, WithoutAnEngineAnActiveStartFailsLoudly) {
  manager.SetPassiveMode(false);
  IProtoItem* check = NewCheck();
  EXPECT_EQ(ErrorText([&] { check->Start(); }), "The check engine is not available: checks cannot run in active mode.");
  EXPECT_EQ(ErrorText([&] { check->CheckNow(); }),
            "The check engine is not available: checks cannot run in active mode.");
  // The refused start must leave the state untouched, or the check would look started with no
  // worker behind it.
  EXPECT_EQ(check->state(), stStopped);
}

// A check's test and an alert's action belong to the engine: the model
// reaches them through the type's row, and runs nothing without one.
IProtoItem* g_tested = nullptr;
// The type's row takes a plain function pointer, which cannot carry data of its own, so the item
// that was run is left in a global.
void NoteTest(IProtoItem& check) { g_tested = &check; }
IAlertItem* g_alerted = nullptr;
void NoteAction(IAlertItem& alert) { g_alerted = &alert; }

TEST_F(Checks, TestsAndActionsComeFromTheTypeTables) {
  // Counting from otPing to otNtService relies on the check types being numbered without gaps.
  for (int type = otPing; type <= otNtService; ++type) {
    SCOPED_TRACE(type);
    IProtoItem* check = manager.GetProto(manager.NewItem(kRootGroupId, static_cast<ObjectType>(type)));
    EXPECT_EQ(
        ErrorText([&] { check->RunCheck(); }),
        bastrel::Format("The check engine is not available: the %s check cannot run.", CheckTypeDisplayName(type)));
  }
  AlertManager list(NewCheck());
  for (int type = 0; type < kAlertTypeCount; ++type) {
    SCOPED_TRACE(type);
    EXPECT_EQ(
        ErrorText([&] { list.Add(static_cast<AlertType>(type))->Run(); }),
        bastrel::Format("The check engine is not available: the \"%s\" alert cannot run.", AlertDisplayName(type)));
  }

  IProtoItem* port = manager.GetProto(manager.NewItem(kRootGroupId, otPort));
  // Registering returns the function that was there before: nullptr at first, and NoteTest when it
  // is taken out again. Taking it out matters because the table outlives the test, and other tests
  // expect an empty row.
  EXPECT_EQ(RegisterCheckRun(otPort, &NoteTest), nullptr);
  port->RunCheck();
  EXPECT_EQ(RegisterCheckRun(otPort, nullptr), &NoteTest);
  EXPECT_EQ(g_tested, port);

  stdl::aptr<IAlertItem> mail = list.Add(atSendMail);
  EXPECT_EQ(RegisterAlertRun(atSendMail, &NoteAction), nullptr);
  mail->Run();
  EXPECT_EQ(RegisterAlertRun(atSendMail, nullptr), &NoteAction);
  EXPECT_EQ(g_alerted, mail.get());
}

TEST_F(Checks, ActiveCommandsDriveTheWorker) {
  // With this object alive the starts below succeed, while the same command in the test without an
  // engine fails.
  FakeEngine engine;
  manager.SetPassiveMode(false);
  IProtoItem* check = NewCheck();
  check->SetStatus(osOk);
  check->Start();
  auto thread = engine.ThreadOf(*check);
  ASSERT_TRUE(thread);
  // The worker reports the started state from its own thread, so the test has to wait for it.
  ASSERT_TRUE(support_test::WaitFor([&] { return check->state() == stStarted; }));
  // The keep flag separates the two ways to start: false for Start, true for ContinueTimeout.
  EXPECT_FALSE(thread->lastKeep_.load());

  // A running check passes the request to the worker it has, so one request is counted and the
  // number of starts stays 1.
  check->CheckNow();
  EXPECT_EQ(thread->checkNows_.load(), 1);
  EXPECT_EQ(thread->starts_.load(), 1);

  check->Stop();
  EXPECT_FALSE(thread->IsRunning());
  EXPECT_EQ(check->state(), stStopped);
  // Stopping wipes the earlier OK from both the status and the persistent status, and adds an
  // entry for this to the history.
  EXPECT_EQ(check->status(), osNotChecked);
  EXPECT_EQ(check->persistent_status(), osNotChecked);
  EXPECT_EQ(check->GetEvents().back().status, osNotChecked);

  check->ContinueTimeout();
  EXPECT_TRUE(thread->lastKeep_.load());
  ASSERT_TRUE(support_test::WaitFor([&] { return check->state() == stStarted; }));
  check->Hold(true);
  EXPECT_FALSE(thread->IsRunning());
  EXPECT_EQ(check->state(), stHold);
  check->Stop();  // held checks stay held in active mode
  EXPECT_EQ(check->state(), stHold);
  check->Hold(false);
  EXPECT_EQ(check->state(), stStopped);
  // Start and ContinueTimeout make the two starts. Neither CheckNow on a running check nor
  // releasing the hold adds one.
  EXPECT_EQ(thread->starts_.load(), 2);

  // Only a check its container holds can run: its worker keeps it alive.
  ItemPtr loose = manager.CreateItem(otPing);
  EXPECT_THAT(ErrorText([&] { loose->Start(); }), HasSubstr("not in its container"));
}

TEST_F(Checks, NobodyWaitsForAWorkerUnderTheContainerLock) {
  FakeEngine engine;
  manager.SetPassiveMode(false);
  IProtoItem* check = NewCheck();
  check->Start();
  auto thread = engine.ThreadOf(*check);
  ASSERT_TRUE(support_test::WaitFor([&] { return check->state() == stStarted; }));
  {
    // Waiting with the lock held could block for good if the worker needs the same lock to finish.
    // Stop therefore just requests the end here, and the wait is put off until the lock is free.
    GlobalManager::ManagerLock lock(manager);
    // The lock is taken twice on one thread, so the wait has to be tied to the outermost release
    // and not to the first one.
    GlobalManager::ManagerLock again(manager);
    check->Stop();
    EXPECT_EQ(thread->stopRequests_.load(), 1);
    EXPECT_EQ(thread->waits_.load(), 0);
  }
  // Both locks are gone, and the postponed wait has taken place: the worker has ended, and the
  // status and state are reset as after an ordinary Stop.
  EXPECT_EQ(thread->waits_.load(), 1);
  EXPECT_FALSE(thread->IsRunning());
  EXPECT_EQ(check->status(), osNotChecked);
  EXPECT_EQ(check->state(), stStopped);

  // Deleting a running check stops it first; the worker lets it go.
  check->Start();
  ASSERT_TRUE(support_test::WaitFor([&] { return thread->IsRunning(); }));
  // The id is copied first because the check may no longer exist after DeleteItem.
  const uint32_t id = check->id();
  EXPECT_TRUE(manager.DeleteItem(id));
  EXPECT_FALSE(thread->IsRunning());
  EXPECT_FALSE(manager.GetItem(id));
}

TEST_F(Checks, ADeletedCheckFiresNoMoreEvents) {
  IProtoItem* check = NewCheck();
  // This second holder keeps the object alive after the container lets it go, so the raw pointer
  // can still be used below.
  ItemPtr kept = manager.GetItem(check->id());
  ASSERT_TRUE(manager.DeleteItem(check->id()));
  // Throws away the events of the deletion itself, so that anything heard later would come from
  // the deleted check.
  Heard();
  check->SetStatus(osError);
  check->SetState(stStarted, true);
  EXPECT_TRUE(Heard().empty());
  // Only the events are silenced; the status of the object still changes.
  EXPECT_EQ(check->status(), osError);
}

// ---- dependencies ----

TEST_F(Checks, DependencyTests) {
  IProtoItem* ok = NewCheck("ok");
  ok->SetStatus(osOk);
  IProtoItem* failed = NewCheck("failed");
  failed->SetStatus(osError);
  failed->SetStatus(osChecking);  // the last definite result still counts
  IProtoItem* never = NewCheck("never");
  IProtoItem* running = NewCheck("running");
  running->Start();
  IProtoItem* check = NewCheck("self");
  const uint32_t gone = 999;

  // A false result alone means that the check must not run; pending adds that a dependency is
  // still running without a result, so the answer may change. With {gone, running} the missing
  // item forces false, yet pending has to be reported too.
  struct Case {
    std::vector<uint32_t> ifOk, ifError;
    bool result, pending;
  };
  const Case cases[] = {
      {{}, {}, true, false},
      {{ok->id()}, {failed->id()}, true, false},
      {{failed->id()}, {}, false, false},
      {{}, {ok->id()}, false, false},
      {{never->id(), check->id()}, {}, true, false},  // no result yet and not running; itself
      {{running->id()}, {}, false, true},
      {{gone}, {}, false, false},  // a dependency that names no item
      {{gone, running->id()}, {}, false, true},
  };
  for (const Case& c : cases) {
    id_collection ifOk;
    id_collection ifError;
    for (uint32_t id : c.ifOk) ifOk.Insert(id);
    for (uint32_t id : c.ifError) ifError.Insert(id);
    // Both sets are replaced for each case, so nothing from the case before takes part.
    check->SetDepsOk(ifOk);
    check->SetDepsFail(ifError);
    bool pending = false;
    EXPECT_EQ(check->IsDependentOk(pending), c.result) << testing::PrintToString(c.ifOk);
    EXPECT_EQ(pending, c.pending) << testing::PrintToString(c.ifOk);
  }

  // The same ids go into both sets, so the deletion and the change of id below have to be carried
  // out in each of them.
  id_collection both;
  both.Insert(ok->id());
  both.Insert(failed->id());
  check->SetDepsOk(both);
  check->SetDepsFail(both);
  // Copied before the deletion, since the pointer must not be used after it.
  const uint32_t failedId = failed->id();
  manager.DeleteItem(failedId);
  EXPECT_FALSE(check->GetDepsOk().Contains(failedId) || check->GetDepsFail().Contains(failedId));
  // Replaces the old id by 500 in both sets; the old one must not stay behind.
  check->OnIdChange(ok->id(), 500);
  EXPECT_TRUE(check->GetDepsOk().Contains(500) && check->GetDepsFail().Contains(500));
  EXPECT_FALSE(check->GetDepsOk().Contains(ok->id()));
}

// ---- failure, restoration and the alert list ----

ObjectStatus g_status_during_run = osNotChecked;
// Descriptions of the alerts in the order they ran. The list outlives a test, so the Alerts
// constructor empties it, and the tests clear it between steps.
std::vector<std::string> g_runs;

// An alert that only notes its run. Its description serves as its name and also chooses its
// behaviour, as "broken" makes it throw.
template <AlertType Type>
class NotedAlert : public TypedAlert<_data::PlaySoundAlertItemData, Type> {
 public:
  explicit NotedAlert(const IProtoItem* owner) : TypedAlert<_data::PlaySoundAlertItemData, Type>(owner) {}
  void Run() override {
    const IProtoItem* owner = this->first_;
    // Reads the owner's status in the middle of the run, the one moment at which the alerting
    // status can be seen from inside.
    if (owner != nullptr) g_status_during_run = owner->status();
    // Noted before the throw below, so a failing alert still counts as run.
    g_runs.push_back(this->get_Description4319());
    if (this->get_Description4319() == "broken") {
      throw std_error::Error("the alert broke", 0, std_error::SEVERITY_ERROR);
    }
  }
  std::string GetInfo() const override { return this->get_Description4319(); }
};

// The creator has to be a plain function with this signature, so the alert type is fixed through
// the template argument.
template <AlertType Type>
IAlertItem* MakeNotedAlert(const IProtoItem* owner) {
  return new NotedAlert<Type>(owner);
}

// Puts the noting alert in the place of the atPlaySound class for one test. The table of classes
// is shared, so the destructor puts the previous creator back.
class Alerts : public Checks {
 protected:
  Alerts() : previous_(AlertManager::RegisterAlertClass(atPlaySound, &MakeNotedAlert<atPlaySound>)) { g_runs.clear(); }
  ~Alerts() override { AlertManager::RegisterAlertClass(atPlaySound, previous_); }

  // The three flags say when the alert runs: at a failure at all, at each further failure of a
  // series, and at the restoration.
  stdl::aptr<IAlertItem> AddAlert(IProtoItem* check, const char* name, bool onFail, bool onEvery, bool onBackup) {
    stdl::aptr<IAlertItem> alert = check->GetAlerts().Add(atPlaySound);
    alert->put_Description4319(name);
    alert->put_ActivateOnFailIDP_ALERT_ONFAIL(onFail);
    alert->put_ActivateOnEveryFailIDP_ALERT_ONEVERYFAIL(onEvery);
    alert->put_ActivateOnBackupIDP_ALERT_ONBACKUP(onBackup);
    return alert;
  }

  support_test::TemporaryHives hives;
  AlertCreator previous_;
};

TEST_F(Alerts, FailureAlertsRunWhileTheStatusSaysSoAndTheirFailuresAreLogged) {
  IProtoItem* check = NewCheck();
  AddAlert(check, "first only", true, false, false);
  AddAlert(check, "broken", true, true, false);
  AddAlert(check, "every", true, true, false);
  AddAlert(check, "never", false, true, true);
  check->SetStatus(osError);
  Heard();
  item_test::LogCollector log;

  // This is the first failure of a series, so the on-fail flag alone decides. "never" has the
  // every-failure flag without it and stays out.
  check->OnFailed(true);
  EXPECT_EQ(g_runs, (std::vector<std::string>{"first only", "broken", "every"}));
  EXPECT_EQ(g_status_during_run, osAlertingOnFail);
  EXPECT_EQ(check->status(), osError);
  EXPECT_EQ(check->get_statFailCount4327(), 1);
  // The exception is logged and does not get past the list, so "every" still runs after "broken".
  EXPECT_TRUE(log.Contains("A|Play Sound [broken]|the alert broke"));
  const uint32_t id = check->id();
  // The status goes from 3 to 4 while the alerts run and back to 3. The persistent status stays 3
  // in both events, as the result itself has not changed.
  EXPECT_EQ(Heard(), (std::vector<std::string>{bastrel::Format("status %u 3->4 p3", id),
                                               bastrel::Format("status %u 4->3 p3", id)}));

  g_runs.clear();
  // A repeated failure leaves out "first only", which lacks the every-failure flag.
  check->OnFailed(false);
  EXPECT_EQ(g_runs, (std::vector<std::string>{"broken", "every"}));

  g_runs.clear();
  check->SetStatus(osOk);
  // Only the restoration flag counts here, so the alert that stayed out of both failures is the
  // one that runs.
  check->OnRestored();
  EXPECT_EQ(g_runs, (std::vector<std::string>{"never"}));
  EXPECT_EQ(g_status_during_run, osAlertingOnRestore);
  EXPECT_EQ(check->status(), osOk);
  EXPECT_TRUE(log.Contains("C|IP ping|Restored"));
}

TEST_F(Alerts, AlertListsCopyAndKeepTheirOrderInRecords) {
  IProtoItem* check = NewCheck();
  for (const char* name : {"A", "B", "C"}) AddAlert(check, name, true, false, false);
  check->GetAlerts().Add(atSqlScript);
  AlertManager& list = check->GetAlerts();

  _data::Archive out;
  list.Save(out);
  _data::Archive read(out.Bytes());
  // The record begins with the number of alerts, followed by the alerts from last to first. Load
  // has to undo this, or each round of saving and loading would reverse the list.
  EXPECT_EQ(read.ReadI32(), 4);
  EXPECT_EQ(read.ReadI32(), atSqlScript);  // the last alert comes first

  AlertManager loaded(check);
  _data::Archive in(out.Bytes());
  loaded.Load(in);
  EXPECT_EQ(in.Remaining(), 0u);
  ASSERT_EQ(loaded.GetCount(), 4);
  // The index is turned into the expected name: 0 gives "A", 1 gives "B" and 2 gives "C".
  for (int i = 0; i < 3; ++i) EXPECT_EQ(loaded[i]->get_Description4319(), std::string(1, static_cast<char>('A' + i)));
  EXPECT_EQ(loaded[0]->get_TypeName4317(), "Sound");
  EXPECT_EQ(loaded[3]->get_TypeName4317(), "");
  EXPECT_NE(loaded[0].get(), list[0].get());

  _data::Archive bad;
  // One alert is announced, with type 10, which has no alert class.
  bad << int32_t{1} << int32_t{10} << 0u << 0u;
  _data::Archive badIn(bad.Bytes());
  EXPECT_EQ(ErrorText([&] { loaded.Load(badIn); }), "Invalid alert type.");
  // A refused record leaves the four alerts loaded before as they were.
  EXPECT_EQ(loaded.GetCount(), 4);

  // The first alert cannot go up nor the last one down. Both calls report false and leave the
  // order alone.
  EXPECT_FALSE(loaded.MoveUp(0));
  EXPECT_FALSE(loaded.MoveDown(3));
  EXPECT_TRUE(loaded.MoveDown(0));
  EXPECT_EQ(loaded[0]->get_Description4319(), "B");

  // The repository's list: the check takes copies.
  AlertManager repository;
  repository.Add(atPlaySound)->put_Description4319("R");
  check->SetAlerts(repository);
  ASSERT_EQ(check->GetAlerts().GetCount(), 1);
  EXPECT_NE(check->GetAlerts()[0].get(), repository[0].get());
  // The copies belong to the check, although the repository's list was built without an owner.
  EXPECT_EQ(check->GetAlerts().parent(), check);

  _data::XmlSaver saver("Alerts");
  check->GetAlerts().SaveXML(saver);
  // Descriptions are left out unless the saver is told to write them.
  EXPECT_EQ(saver.AsText().find("\"R\""), std::string::npos);
  _data::XmlSaver withDescriptions("Alerts");
  withDescriptions.put_SaveAlertDescPROP_XML_SAVE_ALERT_DESC(true);
  check->GetAlerts().SaveXML(withDescriptions);
  EXPECT_NE(withDescriptions.AsText().find("\"R\""), std::string::npos);
}

TEST_F(Alerts, AnUnknownAlertTypeIsRefused) {
  AlertManager list;
  EXPECT_EQ(ErrorText([&] { list.Add(static_cast<AlertType>(10)); }), "Invalid alert type.");
}

// ---- texts ----

TEST_F(Checks, MessagePlaceholders) {
  IProtoItem* check = NewCheck("host1");
  check->put_Description4121("web");
  // The error text holds a placeholder itself. It must come out as it is, which shows that
  // inserted text is not expanded again.
  check->put_LastError4125("timed out %h");
  check->SetStatus(osError);
  // Before the first check there is no time to tell.
  std::string never = "[%t]";
  check->FormatMessage(never);
  EXPECT_EQ(never, "[]");
  check->SetLastCheckTime(86400 * 365);
  // The expected time is made with the same formatter, so the test does not depend on the time
  // zone of the machine.
  const std::string checked = _data::FormatLocalTime("%x %X", 86400 * 365);
  // "%%" is no escape: the first percent sign stays and "%h" is expanded. A percent sign at the
  // end and an unknown letter such as %x are left alone, while a property's name between two
  // percent signs gives that property's value.
  const std::pair<std::string, std::string> cases[] = {
      {"%h %d", "host1 web"}, {"%p", "IP ping"},   {"%s", "Failed [timed out %h]"},
      {"%e", "timed out %h"}, {"%t", checked},     {"%%h", "%host1"},
      {"100%", "100%"},       {"%x%h", "%xhost1"}, {"%Address% is %s", "host1 is Failed [timed out %h]"},
  };
  for (const auto& [text, expected] : cases) {
    std::string message = text;
    check->FormatMessage(message);
    EXPECT_EQ(message, expected) << text;
  }
  const std::pair<ObjectStatus, const char*> statuses[] = {{osNotChecked, "not checked yet"},
                                                           {osChecking, "checking"},
                                                           {osOk, "OK"},
                                                           {osAlertingOnRestore, "OK"},
                                                           {osAlertingOnFail, "Failed [timed out %h]"},
                                                           {static_cast<ObjectStatus>(9), "unknown"}};
  // The alerting statuses are worded as the result behind them, OK or failed, and a value outside
  // the known ones gives "unknown".
  for (const auto& [status, expected] : statuses) {
    check->put_Status4540(status);
    std::string message = "%s";
    check->FormatMessage(message);
    EXPECT_EQ(message, expected);
  }
  std::string now = "%D";
  check->FormatMessage(now);
  // The current time cannot be foretold, so the test merely asks that something was put in.
  EXPECT_NE(now, "%D");

  check->put_Address4120("");
  // With an empty address the name falls back to a fixed text.
  EXPECT_EQ(check->name(), "NewItem");
}

// ---- copying and comparing ----

TEST_F(Checks, CopiesKeepTheirOwnRunStateAndComparisonsIgnoreTheTarget) {
  IProtoItem* a = NewCheck("a");
  IProtoItem* b = NewCheck("b");
  b->put_Description4121("other");
  // Address and description differ, and the checks still compare equal. The interval does count,
  // and so does the type.
  EXPECT_TRUE(*a == *b);
  b->put_Interval4122(5);
  EXPECT_FALSE(*a == *b);
  IProtoItem* port = manager.GetProto(manager.NewItem(kRootGroupId, otPort));
  EXPECT_FALSE(*a == *port);

  a->Start();
  a->SetStatus(osOk);
  b->SetStatus(osError);
  // Takes over b's settings, the address among them, but not its state or status: a goes on
  // running with its own last result.
  a->UpdateFrom(*b);
  EXPECT_EQ(a->get_Interval4122(), 5);
  EXPECT_EQ(a->get_Address4120(), "b");
  EXPECT_EQ(a->state(), stStarted);
  EXPECT_EQ(a->status(), osOk);
  EXPECT_EQ(a->persistent_status(), osOk);
}

// ---- the property sheet ----

class ScriptedSheet : public IUiServices {
 public:
  // Besides the request it notes the edit mode and the state at the moment the dialog would be
  // open, since OnProperties changes both again before it returns.
  CheckPropertiesResult EditCheckProperties(const CheckPropertiesRequest& request) override {
    seen = request;
    editModeSeen = request.item->GetManager().GetEditMode(request.item->id());
    stateSeen = request.item->state();
    return answer;
  }
  int MessageBox(void*, const std::string&, const std::string&, unsigned) override { return mbOk; }
  bool QueryFileName(void*, bool, const std::string&, const std::string&, std::string&) override { return false; }

  // Left as it is, this is the answer of a cancelled dialog.
  CheckPropertiesResult answer;
  CheckPropertiesRequest seen;
  bool editModeSeen = false;
  ObjectState stateSeen = stStopped;
};

// The interface is registered as a bare pointer, so it is taken out before the sheet is destroyed;
// otherwise later tests would call into a dead object.
class Sheet : public Checks {
 protected:
  Sheet() { SetUiServices(&sheet); }
  ~Sheet() override { SetUiServices(nullptr); }
  ScriptedSheet sheet;
};

TEST_F(Sheet, CancelPutsARunningCheckBackAsItWas) {
  IProtoItem* check = NewCheck();
  check->Start();
  check->SetStatus(osOk);
  EXPECT_FALSE(check->OnProperties(nullptr, false, true));
  EXPECT_TRUE(sheet.editModeSeen);
  // The check is stopped while the dialog is open, so the state it had before travels separately
  // in stateAtOpen.
  EXPECT_EQ(sheet.stateSeen, stStopped);
  EXPECT_EQ(sheet.seen.caption, "Groups\\host1");
  EXPECT_EQ(sheet.seen.stateAtOpen, stStarted);
  EXPECT_FALSE(check->IsEditMode());
  EXPECT_EQ(check->state(), stStarted);
  EXPECT_EQ(check->status(), osOk);
}

TEST_F(Sheet, OkWithAChangedTestStartsAfreshAndTakesTheAlerts) {
  IProtoItem* check = NewCheck();
  check->Start();
  check->SetStatus(osError);
  // Puts the check in the middle of a failing series. A changed test begins a new one, so the flag
  // must be true again afterwards.
  check->SetFirstFailure(false);
  // Edited alerts come back in a list of their own and reach the check only through an OK.
  auto alerts = std::make_shared<AlertManager>(check);
  alerts->Add(atSyslog);
  sheet.answer.ok = true;
  sheet.answer.testChanged = true;
  sheet.answer.alerts = alerts;
  Heard();

  EXPECT_TRUE(check->OnProperties(nullptr, false, true));
  EXPECT_EQ(check->state(), stStarted);
  EXPECT_EQ(check->status(), osNotChecked);
  EXPECT_EQ(check->persistent_status(), osNotChecked);
  EXPECT_TRUE(check->GetFirstFailure());
  ASSERT_EQ(check->GetAlerts().GetCount(), 1);
  EXPECT_EQ(check->GetAlerts()[0]->type_id(), atSyslog);
  // The property event comes last, so a listener that reacts to it finds the check restarted with
  // its new settings.
  EXPECT_EQ(Heard().back(), bastrel::Format("prop %u", check->id()));
}

// Opening the dialog stops the check; Cancel, or OK with no test changed,
// puts it back where it was: the status goes back with the persistent
// status it had, so the views hear no new failure and no restoration, and a
// series of failures keeps its alerts from running again.
TEST_F(Sheet, CancelOrAnUnchangedOkIsNoNewFailureNorRestoration) {
  struct Case {
    const char* what;
    bool ok;
    ObjectStatus was;
  };
  for (const Case& c : {Case{"cancel, failing", false, osError}, Case{"unchanged OK, failing", true, osError},
                        Case{"cancel, OK", false, osOk}, Case{"unchanged OK, OK", true, osOk}}) {
    SCOPED_TRACE(c.what);
    IProtoItem* check = NewCheck();
    check->Start();
    check->SetStatus(c.was);
    // A failing check is set up with its first failure behind it, and a passing one with the first
    // failure still to come.
    check->SetFirstFailure(c.was != osError);
    // The sheet is shared by all four cases, so the answer is reset before each.
    sheet.answer = {};
    sheet.answer.ok = c.ok;
    Heard();
    EXPECT_EQ(c.ok, check->OnProperties(nullptr, false, true));
    EXPECT_EQ(check->state(), stStarted);
    EXPECT_EQ(check->status(), c.was);
    EXPECT_EQ(check->persistent_status(), c.was);
    // No status change back to the old status from another persistent
    // status: that would be news for the tray and the popup.
    for (const std::string& event : Heard()) {
      unsigned id = 0, from = 0, to = 0, persistent = 0;
      // The result 4 picks out the status events; other events do not match the pattern and are
      // passed over. For a check that had failed, with status 3, "->3 p3" is a quiet return, while
      // "->3 p0" would tell the views of a new failure.
      if (std::sscanf(event.c_str(), "status %u %u->%u p%u", &id, &from, &to, &persistent) == 4) {
        const auto was = static_cast<unsigned>(c.was);
        EXPECT_FALSE(to == was && persistent != was) << event;
      }
    }
    EXPECT_EQ(c.was != osError, check->GetFirstFailure()) << "a failing series goes on";
  }
}

TEST(SheetWithoutInterface, IsAnsweredAsCancelAndLogged) {
  GlobalManager manager;
  manager.SetPassiveMode(true);
  item_test::LogCollector log;
  IProtoItem* check = manager.GetProto(manager.NewItem(kRootGroupId, otPing));
  EXPECT_FALSE(check->OnProperties(nullptr, true, true));
  // No address was set, so the path ends in the default "localhost".
  EXPECT_TRUE(log.Contains("No user interface to show the properties of \"Groups\\localhost\""));
  // With nobody to ask, the answer is the one that does nothing: No to a question and Cancel to a
  // notice. A file query fails and leaves the proposed name alone.
  EXPECT_EQ(ui::MessageBox(nullptr, "Save?", "Warning", mbTypeYesNo | mbIconQuestion), mbNo);
  EXPECT_EQ(ui::MessageBox(nullptr, "Failed", "Error", mbTypeOk | mbIconError), mbCancel);
  std::string path = "proposed.rpa";
  EXPECT_FALSE(ui::QueryFileName(nullptr, false, "Alerts (*.rpa)|*.rpa||", "rpa", path));
  EXPECT_EQ(path, "proposed.rpa");
}

// ---- XML and records ----

TEST_F(Checks, XmlTellsParentStateAndWhatTheSaverAsks) {
  const uint32_t group = manager.NewItem(kRootGroupId, otGroup);
  manager.GetGroup(group)->put_name("Web");
  IProtoItem* check = manager.GetProto(manager.NewItem(group, otPing));
  IProtoItem* dep = NewCheck("dep");
  id_collection deps;
  deps.Insert(dep->id());
  check->SetDepsOk(deps);
  check->Hold(true);

  _data::XmlSaver plain("Check");
  // These parts are written by default, as the untouched saver further down shows, so they have to
  // be switched off one by one.
  plain.put_SaveDependenciesPROP_XML_SAVE_DEPENDS(false);
  plain.put_SaveAlertsPROP_XML_SAVE_ALERTS(false);
  plain.put_SaveStatPROP_XML_SAVE_STATISTICS(false);
  check->SaveXML(plain);
  const std::string text = plain.AsText();
  for (const std::string& part :
       {bastrel::Format("<Parent id=\"%u\" name=\"Web\"/>", group), std::string("<State value=\"Hold\"/>"),
        std::string("<Status value=\"Not checked\"/>"), std::string("<PersistentStatus value=\"Not checked\"/>"),
        std::string("name=\"Address\""), std::string("<LastCheckTime value=")}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(text.find("DependencyOK"), std::string::npos);
  EXPECT_EQ(text.find("<Alerts"), std::string::npos);
  EXPECT_EQ(text.find("<Statistics"), std::string::npos);

  _data::XmlSaver full("Check");
  check->SaveXML(full);
  const std::string all = full.AsText();
  EXPECT_NE(all.find(bastrel::Format("<ID value=\"%u\"/>", dep->id())), std::string::npos);
  // An empty set of dependencies still gets its element, so a reader can tell "none" from "not
  // saved".
  EXPECT_NE(all.find("<DependencyFailed/>"), std::string::npos);
  EXPECT_NE(all.find("<Alerts"), std::string::npos);
  EXPECT_NE(all.find("<Statistics>"), std::string::npos);

  _data::XmlSaver brief("Check");
  check->SaveShortXML(brief);
  const std::string shortText = brief.AsText();
  EXPECT_NE(shortText.find("name=\"Path\" value=\"Groups\\Web\\localhost\""), std::string::npos);
  EXPECT_NE(shortText.find("name=\"Typename\" value=\"IP ping\""), std::string::npos);
}

TEST_F(Checks, RecordsCarrySettingsStateDependenciesAlertsAndHistory) {
  IProtoItem* check = NewCheck("db1");
  check->put_Interval4122(120);
  check->Hold(true);
  id_collection ok;
  // The id 7 is stored as a bare number. Loading does not check it against existing items, which
  // may be read later than this one.
  ok.Insert(7);
  check->SetDepsOk(ok);
  check->GetAlerts().Add(atSendMail)->put_Description4319("mail");
  check->statStart();
  check->statOnFailure();

  _data::Archive out;
  check->Save(out);
  // Save also changes the check it writes, by marking its statistics as saved.
  EXPECT_TRUE(check->get_StatisticsSaved4401());

  // Created outside the container, so it can take over the id in the record although the original
  // still has it.
  ItemPtr copy = manager.CreateItem(otPing);
  _data::Archive in(out.Bytes());
  copy->Load(in);
  // Load must use up exactly what Save wrote, or the next record in a longer archive would start
  // at the wrong place.
  EXPECT_EQ(in.Remaining(), 0u);
  IProtoItem* loaded = copy->as_proto();
  EXPECT_EQ(loaded->id(), check->id());
  EXPECT_EQ(loaded->parent_id(), kRootGroupId);
  EXPECT_EQ(loaded->get_Address4120(), "db1");
  EXPECT_EQ(loaded->get_Interval4122(), 120);
  EXPECT_EQ(loaded->state(), stHold);
  EXPECT_TRUE(loaded->GetDepsOk().Contains(7));
  ASSERT_EQ(loaded->GetAlerts().GetCount(), 1);
  EXPECT_EQ(loaded->GetAlerts()[0]->get_Description4319(), "mail");
  EXPECT_EQ(loaded->get_statFailCount4327(), 1);
  // Guards the index below: size - 2 would wrap around with fewer than two entries.
  ASSERT_GE(loaded->GetEvents().size(), 2u);
  EXPECT_EQ(loaded->GetEvents()[loaded->GetEvents().size() - 2].status, osError);
}

}  // namespace
