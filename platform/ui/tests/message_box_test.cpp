#include "platform/ui/message_box.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "tests/support/fifo_tripwire.h"

namespace message_box_test {

// Lifts the test harness's handler of unscripted boxes, so that the real box
// shows (the tests of the real box click it themselves).
class RealBoxes {
 public:
  RealBoxes() : before_(kv::SetUnscriptedBoxHandler(nullptr)) {}
  ~RealBoxes() { kv::SetUnscriptedBoxHandler(before_); }

 private:
  kv::UnscriptedBoxHandler before_;
};

// While it lives, closes a real box should one show, so that a harness that
// lets one through fails the test rather than waiting for ever.
class BoxCloser {
 public:
  BoxCloser() {
    QObject::connect(&timer_, &QTimer::timeout, [] {
      if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    timer_.start(0);
  }

 private:
  QTimer timer_;
};

int g_answer = 0;

// In a test program, a box that no script answers fails the test at once
// with its text and answers as if closed with Escape.
TEST(MessageBoxFacade, AnUnscriptedBoxFailsTheTestWithItsText) {
  BoxCloser closer;
  EXPECT_NONFATAL_FAILURE(g_answer = kv::MessageBox(nullptr, "Save changes to net.kvd?", "Corvane", kv::kMbYesNoCancel),
                          "[Corvane] Save changes to net.kvd?");
  EXPECT_EQ(kv::kIdCancel, g_answer);
  {
    // A script takes the boxes while it lives, also those it has no answer for.
    kv::MessageBoxScript script;
    EXPECT_EQ(kv::kIdOk, kv::MessageBox(nullptr, "Unexpected, but scripted"));
    EXPECT_EQ(1, script.Unexpected());
  }
  EXPECT_NONFATAL_FAILURE(kv::MessageBox(nullptr, "And again without one", kv::kMbOk), "And again without one");
}

TEST(MessageBoxFacade, ScriptAnswersInOrderAndRecordsWhatWasAsked) {
  kv::MessageBoxScript script;
  script.Answer(kv::kIdNo);
  script.Answer(kv::kIdRetry);
  EXPECT_EQ(kv::kIdNo, kv::MessageBox(nullptr, "Delete it?", "Title", kv::kMbYesNo | kv::kMbIconQuestion));
  EXPECT_EQ(kv::kIdRetry, kv::MessageBox(nullptr, "Again?", kv::kMbRetryCancel));
  // Nothing queued: answered as if closed with Escape, counted as unexpected.
  EXPECT_EQ(kv::kIdCancel, kv::MessageBox(nullptr, "Third", kv::kMbYesNoCancel));
  ASSERT_EQ(3u, script.Shown().size());
  EXPECT_EQ("Delete it?", script.Shown()[0].text);
  EXPECT_EQ("Title", script.Shown()[0].caption);
  EXPECT_EQ(kv::kMbYesNo | kv::kMbIconQuestion, script.Shown()[0].style);
  EXPECT_EQ(kv::kDefaultCaption, script.Shown()[1].caption.toStdString());
  EXPECT_EQ(1, script.Unexpected());
}

TEST(MessageBoxFacade, EscapeAnswerFollowsTheButtonSet) {
  struct Case {
    unsigned style;
    int answer;
  } cases[] = {{kv::kMbOk, kv::kIdOk},
               {kv::kMbOkCancel, kv::kIdCancel},
               {kv::kMbYesNo, kv::kIdNo},
               {kv::kMbYesNoCancel, kv::kIdCancel},
               {kv::kMbRetryCancel, kv::kIdCancel},
               {kv::kMbAbortRetryIgnore | kv::kMbIconStop, kv::kIdAbort}};
  for (const auto& c : cases) EXPECT_EQ(c.answer, kv::EscapeAnswer(c.style)) << c.style;
}

// The real box: its buttons, icon and default button, pressed by a user.
TEST(MessageBoxFacade, RealBoxShowsTheStyleAndAnswersThePressedButton) {
  RealBoxes real;
  QString seenTitle, seenText, defaultText;
  int buttons = 0;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(nullptr, box);
    seenTitle = box->windowTitle();
    seenText = box->text();
    icon = box->icon();
    buttons = static_cast<int>(box->buttons().size());
    defaultText = box->defaultButton()->text();
    box->button(QMessageBox::No)->click();
  });
  const int answer =
      kv::MessageBox(nullptr, "Stop the check?", "", kv::kMbYesNoCancel | kv::kMbIconQuestion | kv::kMbDefButton2);
  EXPECT_EQ(kv::kIdNo, answer);
  EXPECT_EQ("Corvane", seenTitle);
  EXPECT_EQ("Stop the check?", seenText);
  EXPECT_EQ(QMessageBox::Question, icon);
  EXPECT_EQ(3, buttons);
  EXPECT_EQ(QMessageBox().addButton(QMessageBox::No)->text(), defaultText);
}

// Data in a box is shown as it stands: markup is not rendered and an image
// it names is never opened (here a FIFO that counts its readers).
TEST(MessageBoxFacade, RealBoxShowsMarkupAsPlainText) {
  RealBoxes real;
  support_test::FifoTripwire fifo;
  const QString text = "530 " + QString::fromStdString(fifo.Markup());
  QString shown;
  Qt::TextFormat format = Qt::AutoText;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(nullptr, box);
    auto* label = box->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_NE(nullptr, label);
    box->grab();  // lays the text out and paints it, as on a screen
    shown = label->text();
    format = label->textFormat();
    box->button(QMessageBox::Ok)->click();
  });
  kv::MessageBox(nullptr, text, "Cannot connect", kv::kMbOk | kv::kMbIconStop);
  EXPECT_EQ(0, fifo.Opened()) << "the image of the text was loaded";
  EXPECT_EQ(text, shown);
  EXPECT_EQ(Qt::PlainText, format);
}

}  // namespace message_box_test
