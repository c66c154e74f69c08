// Text from outside shown by the layer's own controls: as it stands, with no
// markup rendered and no file that it names opened (a FIFO that counts its
// readers stands for /dev/zero and the like).
#include "platform/ui/plain_text.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>
#include <array>
#include <initializer_list>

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

// The guard the harness installs, as every program does: models and widgets
// hand over texts as they stand, and whatever they are shown in, no markup
// is rendered and no file is read.
TEST_F(PlainText, TheGuardMakesEveryTooltipAndLabelPlain) {
  EXPECT_EQ(kv::PlainToolTip(text), kv::PlainToolTip(kv::PlainToolTip(text))) << "made plain twice";
  EXPECT_TRUE(kv::IsPlainToolTip(kv::PlainToolTip(text)));
  EXPECT_FALSE(kv::IsPlainToolTip(text));
  EXPECT_FALSE(kv::IsPlainToolTip("<p style=\"white-space:pre-wrap\"><img src=\"x\"></p>")) << "a forged frame";

  QWidget window;
  window.resize(600, 400);
  auto* layout = new QVBoxLayout(&window);
  auto* list = new QListWidget;
  list->addItem(QStringLiteral("row"));
  list->item(0)->setToolTip(text);
  auto* model = new QStandardItemModel(&window);
  auto* cell = new QStandardItem(QStringLiteral("cell"));
  cell->setData(text, Qt::ToolTipRole);
  model->appendRow(cell);
  auto* tree = new QTreeView;
  tree->setModel(model);
  auto* button = new QPushButton(QStringLiteral("button"));
  button->setToolTip(text);
  auto* tabs = new QTabBar;
  tabs->addTab(QStringLiteral("tab"));
  tabs->setTabToolTip(0, text);
  auto* label = new QLabel(text);
  auto* rich = new QLabel;
  rich->setTextFormat(Qt::RichText);
  rich->setText(QStringLiteral("<b>ours</b>"));
  for (QWidget* w : std::initializer_list<QWidget*>{list, tree, button, tabs, label, rich}) layout->addWidget(w);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  struct Hover {
    const char* where;
    QString tip;
  };
  const Hover hovers[] = {
      {"a list's item", HoverToolTip(list, list->model()->index(0, 0))},
      {"a model's cell", HoverToolTip(tree, model->index(0, 0))},
      {"a widget", HoverToolTip(button, {5, 5})},
      {"a tab", HoverToolTip(tabs, tabs->tabRect(0).center())},
  };
  for (const Hover& hover : hovers) {
    SCOPED_TRACE(hover.where);
    EXPECT_TRUE(kv::IsPlainToolTip(hover.tip)) << hover.tip.toStdString();
    EXPECT_EQ(text, AsRead(hover.tip));
  }
  EXPECT_EQ(Qt::PlainText, label->textFormat());
  EXPECT_EQ(text, label->text());
  EXPECT_EQ(Qt::RichText, rich->textFormat()) << "a label of rich text says so and stays";
  window.grab();
  EXPECT_EQ(0, fifo.Opened()) << "an image named by the text was loaded";
}

}  // namespace plain_text_test
