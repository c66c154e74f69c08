// Opening a failing check's options stops it while the sheet is open;
// Cancel, or OK with nothing changed, is no new failure: no tray text, no
// popup row, and the failure series (whose alerts ran) goes on. A real port
// check fails against a closed port; the sheet is the real one.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

#include "core/dialogs/services/qt_ui_services.h"
#include "core/engine/tests/engine_test_support.h"
#include "core/model/check_data.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/event_forwarder.h"
#include "monitor/shell/host_view.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/ui/message_box.h"
#include "tests/support/temporary_hives.h"

namespace failing_check_options_test {

using monitor_test::RecordingWindow;
using monitor_test::Until;

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

class FailingCheckOptions : public engine_test::ActiveEngine {
 protected:
  void SetUp() override {
    cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
    tesselui::Install(services);
    forwarder.SetMainFrame(&frame);
    forwarder.SetShowNotify([] { return true; });
    forwarder.SetPopupFactory([this] { return &popup; });
    group = manager.NewItem(kRootGroupId, otGroup);
    manager.GetGroup(group)->put_name("web");
    check = manager.NewItem(group, otPort);
    IProtoItem* port = manager.GetProto(check);
    port->put_Address4120("127.0.0.1");
    port->SetLong(_data::IDP_PORT, ClosedPort());
    port->put_Interval4122(1);
    port->put_IntervalOnError4290(1);
    port->put_RetryCount4124(1);
  }
  void TearDown() override { tesselui::Uninstall(); }

  // Lets the check's wait run out; true once its pass is over.
  bool NextPass() { return engine_test::ElapseWait(clock) >= 0 && clock.WaitForWaiters(1); }

  // Runs the properties command and closes the sheet it opens with accept
  // (OK) or reject (Cancel), changing nothing.
  void Properties(monitor::CHostView& view, bool ok) {
    view.SelectCheck(check);
    EXPECT_TRUE(monitor_test::WithModalDialog([&] { view.RunCommand(monitor::kHostCmdProperties); },
                                              [&](QDialog* sheet) {
                                                // While it is open the check is stopped: what
                                                // that tells arrives now.
                                                forwarder.Pump();
                                                QApplication::processEvents();
                                                ok ? sheet->accept() : sheet->reject();
                                              }));
  }

  support_test::TemporaryHives hives;
  tesselui::QtUiServices services;
  kv::MessageBoxScript boxes;
  monitor::CCorvaneDoc doc{manager};
  RecordingWindow frame, popup;
  monitor::EventForwarder forwarder{manager, doc};
  std::uint32_t group = 0, check = 0;
};

TEST_F(FailingCheckOptions, CancelOrAnUnchangedOkIsNoNewFailure) {
  monitor::CHostView view(manager, &doc);
  view.SetMainFrame(&frame);
  kv::Send(&view, kv::kMsgGroupSelected, 0, group);
  manager.GetProto(check)->Start();
  ASSERT_TRUE(NextPass());
  ASSERT_TRUE(Until([&] { return !popup.Of(kv::kMsgStatusChanged).empty(); })) << "the check failed";
  IProtoItem* port = manager.GetProto(check);
  ASSERT_EQ(osError, port->persistent_status());
  EXPECT_EQ(1u, frame.Of(kv::kMsgStatusChanged).size()) << "the tray told the failure";

  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK, nothing changed" : "Cancel");
    Properties(view, ok);
    // Everything the close brings, and a pass of the check after it.
    const int passes = port->get_statFailCount4327();
    ASSERT_TRUE(NextPass());
    ASSERT_TRUE(Until([&] { return port->get_statFailCount4327() > passes && port->status() == osError; }));
    forwarder.Pump();
    QApplication::processEvents();
    EXPECT_EQ(1u, popup.Of(kv::kMsgStatusChanged).size()) << "no new popup row";
    EXPECT_EQ(1u, frame.Of(kv::kMsgStatusChanged).size()) << "no new tray text";
    EXPECT_FALSE(port->GetFirstFailure()) << "the failure series goes on: its alerts do not run again";
    EXPECT_EQ(stStarted, port->state());
  }
  EXPECT_EQ(0, boxes.Unexpected());
}

}  // namespace failing_check_options_test
