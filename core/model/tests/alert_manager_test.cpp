// The alert list: which alerts a failure or a restoration runs, what happens
// when an alert fails, who owns the alerts of an assigned list, and the
// list's record and repository file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/model/alert_manager.h"
#include "core/model/alert_types.h"
#include "core/model/archive.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "core/model/tests/item_test_support.h"
#include "system/last_error.h"
#include "tests/support/temporary_hives.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The scripts of the alerts run so far, in run order. The fixture's constructor empties it, and
// the firing test empties it again before each row, so a comparison sees just its own runs.
std::vector<std::string> g_runs;

// An alert whose "Description" says what its run does: "throw:<kind>"
// throws, anything else is noted and returns.
class ScriptedAlert : public TypedAlert<_data::PlaySoundAlertItemData, atPlaySound> {
 public:
  using TypedAlert::TypedAlert;
  // The script is noted before it is acted on, so g_runs also lists alerts that throw. The tests
  // can then tell "ran and failed" from "was not reached".
  void Run() override {
    const std::string script = get_Description4319();
    g_runs.push_back(script);
    if (script == "throw:error") throw std_error::Error("the alert broke", 7, std_error::SEVERITY_ERROR);
    if (script == "throw:std") throw std::runtime_error("a library gave up");
    if (script == "throw:int") throw 42;
    if (script == "throw:nolog") throw ErrorNoLogging();
    if (script == "throw:stop") throw std_error::TerminateEvent();
  }
  // Makes the owner visible: under the check with address host1 the text is "host1/one", while in
  // a list without an owner the placeholder stays as "%Address%/one".
  std::string GetInfo() const override { return ProcessNamedItems("%Address%/" + get_Description4319()); }
};

// The creator the fixture registers for atPlaySound, so that AlertManager::Add makes scripted
// alerts. It hands out a raw new object, which the receiving side has to own.
IAlertItem* MakeScripted(const IProtoItem* owner) { return new ScriptedAlert(owner); }

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The bytes one alert writes for itself, without the type number that the list puts in front of
// it.
std::vector<uint8_t> Record(const IAlertItem& data) {
  _data::Archive archive;
  data.Save(archive);
  return archive.Bytes();
}

class AlertList : public ::testing::Test {
 protected:
  // The registration is shared by the whole process, so the former creator is kept in previous_
  // and put back by the destructor. Without that, later tests would get ScriptedAlert for
  // atPlaySound. The check's address "host1" is what the expected log lines and info texts
  // contain.
  AlertList() : previous_(AlertManager::RegisterAlertClass(atPlaySound, &MakeScripted)) {
    g_runs.clear();
    manager.SetPassiveMode(true);
    check = manager.GetProto(manager.NewItem(kRootGroupId, otPing));
    check->put_Address4120("host1");
  }
  ~AlertList() override { AlertManager::RegisterAlertClass(atPlaySound, previous_); }

  // By default the alert runs on every failure and not on a restoration. The fields are set
  // through the handle after list.Add has returned; the tests rely on this handle and list[i]
  // being the same alert.
  stdl::aptr<IAlertItem> Add(AlertManager& list, const std::string& script, bool onFail = true, bool onEvery = true,
                             bool onBackup = false) {
    stdl::aptr<IAlertItem> alert = list.Add(atPlaySound);
    alert->put_Description4319(script);
    alert->put_ActivateOnFailIDP_ALERT_ONFAIL(onFail);
    alert->put_ActivateOnEveryFailIDP_ALERT_ONEVERYFAIL(onEvery);
    alert->put_ActivateOnBackupIDP_ALERT_ONBACKUP(onBackup);
    return alert;
  }
  std::string Path(const std::string& name) const { return hives.Dir() + "/" + name; }

  support_test::TemporaryHives hives;
  GlobalManager manager;
  IProtoItem* check = nullptr;

 private:
  AlertCreator previous_;
};

// ---- firing ----

TEST_F(AlertList, FiringRulesPickTheAlertsOfEachOccasion) {
  struct Case {
    bool onFail, onEvery, onBackup;
    bool firstFailure, repeatedFailure, restore;
  };
  // Each row holds the three flags and then the expected answer for a first failure, a repeated
  // failure and a restoration. Row two, for example, expects two runs: Fire_Failed(true) and
  // Fire_Failed(false) run the alert, Fire_Restored does not.
  const Case cases[] = {
      {true, false, false, true, false, false},   // first failure only
      {true, true, false, true, true, false},     // every failure
      {false, true, false, false, false, false},  // "every" alone never runs
      {false, false, true, false, false, true},   // restoration only
      {true, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    AlertManager& list = check->GetAlerts();
    // The check keeps its list between rows, so without this the alerts of earlier rows would run
    // as well and spoil the count.
    list.Clear();
    Add(list, "x", c.onFail, c.onEvery, c.onBackup);
    g_runs.clear();
    list.Fire_Failed(true);
    list.Fire_Failed(false);
    list.Fire_Restored();
    std::vector<std::string> expected;
    for (bool ran : {c.firstFailure, c.repeatedFailure, c.restore}) {
      if (ran) expected.push_back("x");
    }
    EXPECT_EQ(g_runs, expected) << c.onFail << c.onEvery << c.onBackup;
  }
}

TEST_F(AlertList, WhateverAnAlertThrowsIsLoggedAndTheNextAlertRuns) {
  AlertManager& list = check->GetAlerts();
  for (const char* script : {"one", "throw:error", "throw:std", "throw:int", "throw:nolog", "two"}) Add(list, script);
  item_test::LogCollector log;

  EXPECT_NO_THROW(list.Fire_Failed(true));

  EXPECT_EQ(g_runs, (std::vector<std::string>{"one", "throw:error", "throw:std", "throw:int", "throw:nolog", "two"}));
  // Six alerts ran but five messages are expected, because the one throwing ErrorNoLogging leaves
  // no record. A run that succeeds is logged with "ALERT" and the address at its end, a failure
  // with the exception's message. The thrown int carries no text and so becomes "Unknown error".
  EXPECT_THAT(log.Messages(),
              ElementsAre("A|ALERT|Play Sound [host1/one] [host1]", "A|Play Sound [host1/throw:error]|the alert broke",
                          "A|Play Sound [host1/throw:std]|a library gave up",
                          "A|Play Sound [host1/throw:int]|Unknown error", "A|ALERT|Play Sound [host1/two] [host1]"));
}

TEST_F(AlertList, AStopDuringAnAlertEndsTheRunQuietly) {
  AlertManager& list = check->GetAlerts();
  // The flags make these alerts run on a restoration only, which is why the test calls
  // Fire_Restored.
  for (const char* script : {"one", "throw:stop", "two"}) Add(list, script, false, false, true);
  item_test::LogCollector log;

  EXPECT_NO_THROW(list.Fire_Restored());

  // TerminateEvent is not handled like an alert's failure: "two" is not reached, the stopped alert
  // gets no log line, and the exception does not leave the Fire call.
  EXPECT_EQ(g_runs, (std::vector<std::string>{"one", "throw:stop"}));
  EXPECT_THAT(log.Messages(), ElementsAre("A|ALERT|Play Sound [host1/one] [host1]"));
}

// Two switches act on different things. The application's setting drops the records of successful
// runs, while the list's own flag silences failures too. Neither keeps an alert from running, so
// two alerts fired twice give four runs.
TEST_F(AlertList, RunRecordsFollowTheLogSettings) {
  AlertManager& list = check->GetAlerts();
  Add(list, "one");
  Add(list, "throw:error");
  cfg::GetCfgr("Application").SetLogAlerts(false);
  {
    item_test::LogCollector log;
    list.Fire_Failed(true);
    // Failures are still logged; only the record of a run is off.
    EXPECT_THAT(log.Messages(), ElementsAre("A|Play Sound [host1/throw:error]|the alert broke"));
  }
  // Switched on again so that the silence expected below can come only from the list's own flag.
  cfg::GetCfgr("Application").SetLogAlerts(true);
  list.put_LogEnabled4101(false);
  item_test::LogCollector log;
  list.Fire_Failed(true);
  EXPECT_TRUE(log.Messages().empty());
  EXPECT_EQ(g_runs.size(), 4u);
}

// ---- copies and owners ----

TEST_F(AlertList, AListAssignedToACheckStaysTheChecks) {
  AlertManager repository;
  Add(repository, "from the library");
  repository.put_LogEnabled4101(false);
  ASSERT_EQ(repository[0]->GetInfo(), "%Address%/from the library");

  // GetAlerts returns a reference, so this assigns into the check's own list. The content and the
  // log flag are taken over, the alerts are copied as new objects, and the parent stays the check.
  check->GetAlerts() = repository;

  AlertManager& list = check->GetAlerts();
  EXPECT_EQ(list.parent(), check);
  EXPECT_FALSE(list.get_LogEnabled4101());
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_NE(list[0].get(), repository[0].get());
  // The copy expands its texts with the check, the library's alert with none.
  EXPECT_EQ(list[0]->GetInfo(), "host1/from the library");
  EXPECT_EQ(repository[0]->GetInfo(), "%Address%/from the library");

  // And back: the library keeps no owner.
  repository = list;
  EXPECT_EQ(repository.parent(), nullptr);
  EXPECT_EQ(repository[0]->GetInfo(), "%Address%/from the library");

  // An alert's owner can be set, and unset, on its own.
  repository[0]->SetOwner(check);
  EXPECT_EQ(repository[0]->owner(), check);
  EXPECT_EQ(repository[0]->GetInfo(), "host1/from the library");
  repository[0]->SetOwner(nullptr);
  EXPECT_EQ(repository[0]->GetInfo(), "%Address%/from the library");
}

// ---- record and repository file ----

TEST_F(AlertList, RecordHoldsTheAlertsLastFirstAndLoadsInListOrder) {
  AlertManager list;
  Add(list, "A")->put_TypeName4317("not from the file");
  Add(list, "B");
  list.Add(atSqlScript)->put_Description4319("C");

  _data::Archive out;
  list.Save(out);
  _data::Archive layout;
  // Builds the expected bytes by hand: a 32-bit count, then for each alert its 32-bit type number
  // and its own record, from the last to the first. A list of A, B, C is therefore written as 3,
  // C, B, A.
  layout << int32_t{3};
  for (int i : {2, 1, 0}) {
    layout << static_cast<int32_t>(list[i]->type_id());
    const std::vector<uint8_t> record = Record(*list[i]);
    layout.Write(record.data(), record.size());
  }
  EXPECT_EQ(out.Bytes(), layout.Bytes());

  // Constructed with the check as parent, so the loaded alerts expand their placeholders with it,
  // as the last expectation, "host1/A", shows.
  AlertManager loaded(check);
  _data::Archive in(out.Bytes());
  loaded.Load(in);
  ASSERT_EQ(loaded.GetCount(), 3);
  // Nothing may be left over: Load has to consume exactly what Save wrote, or a record placed
  // after the list would be read from the wrong position.
  EXPECT_EQ(in.Remaining(), 0u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(loaded[i]->get_Description4319(), std::string(1, static_cast<char>('A' + i)));
  // Type name and number come from the type, never from the file.
  EXPECT_EQ(loaded[0]->get_TypeName4317(), "Sound");
  EXPECT_EQ(loaded[2]->get_TypeName4317(), "");
  EXPECT_EQ(loaded[2]->get_TypeID4318(), atSqlScript);
  EXPECT_EQ(loaded[0]->GetInfo(), "host1/A");
}

TEST_F(AlertList, RepositoryFileRoundTripsByteForByte) {
  AlertManager repository;
  Add(repository, "page the admin", true, false, true);
  repository.Add(atSendMail)->put_Description4319("mail");
  // The quotes and the placeholder have to come back unchanged, as the address is not filled in
  // when the list is saved.
  repository.Add(atExecuteCommand)->SetString(_data::IDP_CMD_COMMAND, "restart-it --now \"%Address%\"");

  const std::string first = Path("first.rpa");
  repository.Save(first.c_str());
  // One list record and nothing else.
  _data::Archive record;
  repository.Save(record);
  ASSERT_EQ(FileBytes(first), record.Bytes());

  AlertManager loaded;
  loaded.Load(first.c_str());
  ASSERT_EQ(loaded.GetCount(), 3);
  EXPECT_EQ(loaded[2]->GetString(_data::IDP_CMD_COMMAND), "restart-it --now \"%Address%\"");
  const std::string second = Path("second.rpa");
  loaded.Save(second.c_str());
  // Covers the fields not compared one by one: a saved value lost or altered while loading would
  // show up as a byte difference here.
  EXPECT_EQ(FileBytes(second), FileBytes(first));
}

TEST_F(AlertList, ADamagedRepositoryFileIsRefusedAndTheListKept) {
  AlertManager repository;
  Add(repository, "A");
  Add(repository, "B");
  const std::string good = Path("good.rpa");
  repository.Save(good.c_str());
  const std::vector<uint8_t> bytes = FileBytes(good);

  AlertManager kept;
  Add(kept, "kept");
  const std::string bad = Path("bad.rpa");
  // Writes the content to a file, loads it into "kept" and returns the error text. If nothing is
  // thrown it returns "loaded", which matches none of the expected messages, so a damaged file
  // that loads fails the test. Each refusal also checks that "kept" still holds its one alert.
  auto refused = [&](const std::vector<uint8_t>& content) {
    WriteBytes(bad, content);
    try {
      kept.Load(bad.c_str());
    } catch (const std_error::Error& error) {
      EXPECT_EQ(kept.GetCount(), 1);
      EXPECT_EQ(kept[0]->get_Description4319(), "kept");
      return std::string(error.Message());
    }
    return std::string("loaded");
  };

  // An empty file is called one; so is a file of zero bytes only, which
  // would read as an empty list with more after it. Four are an empty list.
  EXPECT_EQ(refused({}), "The alert repository \"" + bad + "\" is empty. The file holds no alert list.");
  // The first four bytes alone would be a valid count of 0, with 4092 bytes left behind it. The
  // test expects a message of its own for this content.
  EXPECT_EQ(refused(std::vector<uint8_t>(4096, 0)),
            "The alert repository \"" + bad + "\" is damaged. The file holds nothing but zero bytes.");
  AlertManager none;
  none.Save(bad.c_str());
  EXPECT_EQ(FileBytes(bad), std::vector<uint8_t>(4, 0));
  AlertManager loadsEmpty;
  Add(loadsEmpty, "gone");
  // An empty list is a valid file, so loading it replaces the alert "gone" with nothing instead of
  // being refused.
  loadsEmpty.Load(bad.c_str());
  EXPECT_EQ(loadsEmpty.GetCount(), 0);

  // Cut anywhere: never a partial list.
  for (size_t size = 1; size < bytes.size(); ++size) {
    EXPECT_THAT(refused(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(size))),
                HasSubstr("The alert repository \"" + bad + "\" is damaged."))
        << size << " bytes";
  }
  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_EQ(refused(longer),
            "The alert repository \"" + bad + "\" is damaged. The file holds more than one alert list.");
  std::vector<uint8_t> unknownType = bytes;
  // Offset 4 lies just behind the four-byte count: it is the low byte of the first alert's type
  // number.
  unknownType[4] = 10;
  EXPECT_THAT(refused(unknownType), HasSubstr("Invalid alert type."));
  // A count no file could hold is refused before anything is made of it.
  std::vector<uint8_t> huge = bytes;
  // Little-endian, these bytes make 0x7FFFFFFF or 2147483647, the largest positive 32-bit count. A
  // check for negative counts alone would let it pass.
  huge[0] = huge[1] = huge[2] = 0xFF;
  huge[3] = 0x7F;
  EXPECT_THAT(refused(huge), HasSubstr("is damaged"));

  const std::string missing = Path("missing.rpa");
  try {
    kept.Load(missing.c_str());
    ADD_FAILURE() << "a missing file loaded";
  } catch (const std_error::Error& error) {
    // 2 is ENOENT, the system's number for a missing file, so the cause survives next to the
    // readable message.
    EXPECT_EQ(error.Code(), 2u);
    EXPECT_THAT(error.Message(), HasSubstr("Cannot open the alert repository \"" + missing + "\""));
  }
  EXPECT_EQ(kept.GetCount(), 1);

  // A save that cannot be made names the file.
  const std::string nowhere = Path("no-such-folder/r.rpa");
  try {
    kept.Save(nowhere.c_str());
    ADD_FAILURE() << "saved into a missing folder";
  } catch (const std_error::Error& error) {
    EXPECT_THAT(error.Message(), HasSubstr("Cannot save the alert repository \"" + nowhere + "\""));
  }
}

}  // namespace
