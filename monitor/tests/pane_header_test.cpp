// The three panes of the main window wear one header: a caption and a close
// button that hides the pane.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "monitor/shell/container_view.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/group_view.h"
#include "monitor/shell/host_view.h"
#include "monitor/shell/info_view.h"
#include "monitor/shell/pane_header.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/ui/kv_flat_button.h"

namespace pane_header_test {

using PaneHeader = monitor_test::MonitorTest;

TEST_F(PaneHeader, EveryPaneWearsTheOneHeaderWhoseCloseHidesIt) {
  monitor::CCorvaneDoc doc{manager};
  monitor::CContainerView container(doc);
  monitor_test::RecordingWindow frame;
  auto* info = qobject_cast<monitor::CInfoView*>(container.InfoView());
  info->SetMainFrame(&frame);
  auto* host = qobject_cast<monitor::CHostView*>(container.HostView());
  // The spies have to be connected before the first click, since they count only what is emitted
  // afterwards.
  QSignalSpy groupsClosed(container.GroupView(), &monitor::CGroupView::CloseRequested);
  QSignalSpy hostClosed(host, &monitor::CHostView::closeRequested);

  struct Pane {
    QWidget* view;
    const char* caption;
    // Reads the pane's counter when called, thus after the click. The groups and the hosts emit a
    // signal, while the info view sends a command to its main frame, so each pane needs its own
    // way of counting.
    std::function<int()> closes;
  };
  const Pane panes[] = {
      {container.GroupView(), "Groups", [&] { return static_cast<int>(groupsClosed.count()); }},
      {host, "Group's Hosts", [&] { return static_cast<int>(hostClosed.count()); }},
      {info, "Information", [&] { return static_cast<int>(frame.Of(kv::kWmCommand).size()); }},
  };
  for (const Pane& pane : panes) {
    SCOPED_TRACE(pane.caption);
    // Only direct children count, so a header nested deeper in the pane doesn't pass for its own.
    const auto headers = pane.view->findChildren<monitor::CPaneHeader*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(1, headers.size());
    EXPECT_EQ(pane.caption, headers[0]->Text().toStdString());
    // This search goes to any depth, so a second close button anywhere in the pane fails.
    ASSERT_EQ(1, pane.view->findChildren<QToolButton*>("closeButton").size());
    QTest::mouseClick(headers[0]->CloseButton(), Qt::LeftButton);
    // Exactly one request for one click; a button wired twice would give 2.
    EXPECT_EQ(1, pane.closes());
  }
}

}  // namespace pane_header_test
