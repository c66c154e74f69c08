// The printer check as the monitor runs it: registered, created by ProgID
// through an add-in check, run by its worker against a private print server.
#include <gtest/gtest.h>

#include <string>

#include "addins/quenby/quenby.h"
#include "addins/quenby/tests/cups_server.h"
#include "core/engine/tests/engine_test_support.h"
#include "core/model/addin_component.h"

namespace {

class HostedPrinterCheck : public engine_test::ActiveEngine {
 protected:
  void SetUp() override {
    std::string why;
    if (!cups_.Start(why)) GTEST_SKIP() << "no private cupsd here: " << why;
    ASSERT_EQ(CallRegistrationEntry(CORVANE_QUENBY_MODULE, true), S_OK);
  }

  cups_test::CupsServer cups_;
};

TEST_F(HostedPrinterCheck, PassesThenFailsWithThePrintersStatus) {
  cups_.AddPrinter("office");
  auto* check = New<CustomProto>(otAddin);
  check->put_ModuleCLSID4380("Quenby.CVQuenby");
  ComPtr<ICVQuenby> settings;
  ASSERT_EQ(check->GetSettingsObject().As(IID_ICVQuenby, settings), S_OK);
  settings->put_PrinterName("office");
  settings->put_CheckStatus(VARIANT_TRUE);
  settings->put_IsPaused(VARIANT_TRUE);
  EXPECT_EQ(check->GetTypeName(), "Printer Status");
  EXPECT_EQ(check->GetShortDescription(), "Printer <office>");

  const auto passed = RunOnce(check);
  EXPECT_EQ(passed.first, osOk) << passed.second;

  ASSERT_TRUE(cups_.Admin("/usr/sbin/cupsdisable -h " + cups_.Server() + " office"));
  const auto failed = RunOnce(check);
  EXPECT_EQ(failed.first, osError);
  EXPECT_NE(failed.second.find("The printer's status: is paused"), std::string::npos) << failed.second;

  // The settings travel in the check's record: a copy fails the same way.
  auto* copy = New<CustomProto>(otAddin);
  copy->put_ModuleCLSID4380("Quenby.CVQuenby");
  copy->UpdateFrom(*check);
  ComPtr<IPersistStreamInit> persist;
  ASSERT_EQ(settings.As(IID_IPersistStreamInit, persist), S_OK);
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateMemoryStream(stream.Put()), S_OK);
  ASSERT_EQ(persist->Save(stream.Get(), false), S_OK);
  EXPECT_EQ(copy->addin().StateBytes(), MemoryStreamBytes(stream.Get()));
  EXPECT_EQ(RunOnce(copy).first, osError);
}

}  // namespace
