// Text from outside shown by the layer's own controls: as it stands, with no
// markup rendered and no file that it names opened (a FIFO that counts its
// readers stands for /dev/zero and the like).
#include "platform/ui/plain_text.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <array>

#include "platform/ui/kv_frame.h"
#include "platform/ui/kv_hyper_link.h"
#include "platform/ui/kv_out_bar.h"
#include "tests/support/fifo_tripwire.h"
#include "tests/support/tooltip_probe.h"

namespace plain_text_test {

using support_test::AsRead;
using support_test::HoverToolTip;

class PlainText : public ::testing::Test {
 protected:
  support_test::FifoTripwire fifo;
  // A server's reply with markup, an image of the FIFO, a link, blanks and
  // a line break.
  const QString text = "530  <a href=\"x\">no</a> " + QString::fromStdString(fifo.Markup()) + "\n&amp; more";
};

TEST_F(PlainText, ATooltipShowsTheTextAsItStands) {
  EXPECT_EQ("", kv::PlainToolTip(""));
  QWidget widget;
  widget.resize(100, 40);
  widget.setToolTip(kv::PlainToolTip(text));
  widget.show();
  EXPECT_EQ(text, AsRead(HoverToolTip(&widget, {10, 10})));
  EXPECT_EQ(0, fifo.Opened());
}

TEST_F(PlainText, OutBarHyperLinkAndStatusPaneShowNamesAsTheyStand) {
  kv::CGfxOutBarCtrl bar;
  bar.resize(140, 480);
  bar.AddFolder("Add-ins");
  bar.InsertItem(0, -1, text, QIcon());
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  QListWidget* list = bar.FolderList(0);
  EXPECT_EQ(text, AsRead(HoverToolTip(list, list->model()->index(0, 0))));

  kv::CKvHyperLink link;
  link.setText("site");
  link.SetURL(text);
  link.show();
  EXPECT_EQ(text, AsRead(HoverToolTip(&link, {2, 2})));

  kv::CKvStatusBar status;
  constexpr std::array kIndicators{kv::CKvStatusBar::kIdSeparator};
  status.SetIndicators(kIndicators);
  ASSERT_TRUE(status.SetPaneText(0, text));
  status.show();
  status.grab();
  auto* pane = status.findChild<QLabel*>();
  ASSERT_NE(nullptr, pane);
  EXPECT_EQ(Qt::PlainText, pane->textFormat());
  EXPECT_EQ(0, fifo.Opened()) << "an image named by the text was loaded";
}

}  // namespace plain_text_test
