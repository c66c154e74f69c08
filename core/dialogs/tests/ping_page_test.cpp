// The ping check's Settings page, alone and in the check dialog: IPX is
// offered only where this computer can send it, and a check stored with
// IPX where it cannot is shown, and saved, as an IP ping.
#include "core/dialogs/check_pages/ping/ping_proto_dialog.h"

#include <QLabel>
#include <QRadioButton>

#include "core/dialogs/check_options/check_options_dialog.h"
#include "core/dialogs/check_options/check_properties_editor.h"
#include "core/dialogs/services/qt_ui_services.h"
#include "core/dialogs/tests/settings_page_fixture.h"
#include "core/model/check_data.h"
#include "core/model/proto_item.h"
#include "core/net/ipx_ping.h"
#include "ui_ping_proto_dialog.h"

namespace settings_page_test {

class PingPage : public SettingsPageTest {
 protected:
  ~PingPage() override { CPingProtoDialog::SetIpxProbe(nullptr); }
  static bool WithIpx() { return true; }
  static bool WithoutIpx() { return false; }
};

TEST_F(PingPage, IpxIsOfferedOnlyWhereItCanBeSentAndAStoredIpxBecomesIp) {
  struct Case {
    bool ipx;         // this computer can open an IPX socket
    int stored;       // the check's "Ping Type"
    bool clickIp;     // the user chooses IP
    bool ipxChecked;  // what the page shows
    bool noteShown;
    int saved;  // after OK
  } cases[] = {
      {false, 1, false, false, true, 0},  // stored elsewhere with IPX: shown and saved as IP
      {false, 0, false, false, false, 0}, {true, 1, false, true, false, 1},
      {true, 2, false, true, false, 1},  // any type but 0 is IPX
      {true, 1, true, true, false, 0},   // and set back to IP by the user
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "IPX " << c.ipx << ", stored " << c.stored << ", click IP " << c.clickIp);
    CPingProtoDialog::SetIpxProbe(c.ipx ? &WithIpx : &WithoutIpx);
    _data::PingData target;
    target.SetLong(_data::IDP_PING_TYPE, c.stored);
    auto& page = Make<CPingProtoDialog>(otPing, target);
    auto& ui = page.Form();
    EXPECT_EQ(ui.ipxRadio->isEnabled(), c.ipx);
    EXPECT_EQ(ui.ipxRadio->isChecked(), c.ipxChecked);
    EXPECT_EQ(ui.ipRadio->isChecked(), !c.ipxChecked);
    EXPECT_EQ(ui.ipxNote->isVisibleTo(&page), c.noteShown);
    if (!c.ipx) {
      EXPECT_FALSE(ui.ipxRadio->toolTip().isEmpty()) << "says why IPX is off";
    }
    EXPECT_EQ(target.GetLong(_data::IDP_PING_TYPE), c.stored) << "nothing stored before OK";
    if (c.clickIp) QTest::mouseClick(ui.ipRadio, Qt::LeftButton, {}, QPoint(8, ui.ipRadio->height() / 2));
    EXPECT_EQ(Ok(), "");
    EXPECT_EQ(target.GetLong(_data::IDP_PING_TYPE), c.saved);
  }
}

// The check dialog leaves the page out where it offers nothing: IP only
// and IP stored. It shows it where there is a choice, a stored IPX to set
// back, or a caller that asks for it (the wizard's template).
TEST_F(PingPage, TheCheckDialogShowsThePageWhereItHasSomethingToOffer) {
  struct Case {
    bool ipx;
    int stored;
    bool asked;
    bool shown;
  } cases[] = {
      {false, 0, false, false},
      {false, 1, false, true},
      {false, 0, true, true},
      {true, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "IPX " << c.ipx << ", stored " << c.stored << ", asked " << c.asked);
    CPingProtoDialog::SetIpxProbe(c.ipx ? &WithIpx : &WithoutIpx);
    IProtoItem* check = manager_.GetProto(manager_.NewItem(kRootGroupId, otPing));
    check->SetLong(_data::IDP_PING_TYPE, c.stored);
    _data::BaseData staging;
    staging.AssignFrom(*check);
    CCheckOptionsDialog dialog;
    CheckPropertiesRequest request;
    request.item = check;
    request.pingSettings = c.asked;
    tesselui::AddCheckPages(dialog, *check, staging, request);
    const bool shown = dialog.Pages().GetSize() > 1 && qobject_cast<CPingProtoDialog*>(dialog.Pages()[1].get());
    EXPECT_EQ(shown, c.shown);
  }
}

// The whole road on this computer (no IPX): a check stored with IPX is
// opened, saved as IP, and opened again without the page, there being
// nothing left to choose.
TEST_F(PingPage, AStoredIpxCheckIsSetBackToIpThroughTheCheckDialog) {
  ASSERT_FALSE(IsIpxAvailable()) << "the kernels this runs on have no IPX";
  tesselui::QtUiServices services;
  tesselui::Install(services);
  IProtoItem* check = manager_.GetProto(manager_.NewItem(kRootGroupId, otPing));
  check->put_Address4120("127.0.0.1");
  check->SetLong(_data::IDP_PING_TYPE, 1);
  ASSERT_EQ(check->GetCheckTypeString(), "IPX ping");

  int pages = 0;
  check_page_test::WhenShown<CCheckOptionsDialog>([&pages](CCheckOptionsDialog& dialog) {
    pages = dialog.Pages().GetSize();
    dialog.Pages().Select(1);
    auto* ping = qobject_cast<CPingProtoDialog*>(dialog.Pages()[1].get());
    ASSERT_NE(ping, nullptr);
    EXPECT_TRUE(ping->Form().ipRadio->isChecked());
    EXPECT_FALSE(ping->Form().ipxRadio->isEnabled());
    dialog.accept();
  });
  EXPECT_TRUE(check->OnProperties(nullptr, false, true));
  EXPECT_EQ(pages, 6) << "General, Settings, Alerts, Dependencies, Scheduler, Security";
  EXPECT_EQ(check->GetLong(_data::IDP_PING_TYPE), 0);
  EXPECT_EQ(check->GetCheckTypeString(), "IP ping");

  check_page_test::WhenShown<CCheckOptionsDialog>([&pages](CCheckOptionsDialog& dialog) {
    pages = dialog.Pages().GetSize();
    dialog.reject();
  });
  EXPECT_FALSE(check->OnProperties(nullptr, false, true));
  EXPECT_EQ(pages, 5) << "no Settings page for an IP ping where IP is all there is";
  tesselui::Uninstall();
}

}  // namespace settings_page_test
