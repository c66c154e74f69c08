// A settings page bound by data exchange, just after OK was refused: the
// refused value keeps the focus, selected for retyping.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include "core/dialogs/exchange/dialog_data.h"
#include "core/dialogs/history/history_combo_box.h"
#include "platform/ui/message_box.h"
#include "system/error.h"
#include "tools/screenshots/shots.h"

namespace {

// Builds a settings page whose controls and values are linked by number, and drives it into
// refusing one of them. The constructor makes the controls and tags them with their numbers, then
// registers a value under each number. The shot copies the values to the controls, types one that
// is out of range and asks the page to save. The refusal arrives as an exception, which is caught
// so that the page can be returned as it stands.
class SamplePage : public _data::DialogData {
 public:
  SamplePage() {
    auto* form = new QFormLayout;
    auto* host = new CHistoryComboBox(this);
    host->setObjectName("hostCombo");
    host->addItems({"mail.example.org", "gateway.example.org", "10.0.0.12"});
    Bind(host, 4120);
    form->addRow("&Address:", host);
    auto* port = new QSpinBox(this);
    port->setObjectName("portSpin");
    port->setRange(1, 65535);
    Bind(port, 4141);
    form->addRow("&Port:", port);
    auto* timeout = new QLineEdit(this);
    timeout->setObjectName("timeoutEdit");
    Bind(timeout, 4123);
    form->addRow("&Timeout (seconds):", timeout);
    auto* retries = new QSpinBox(this);
    retries->setObjectName("retryCountSpin");
    Bind(retries, 4124);
    form->addRow("&Retry count:", retries);
    auto* priority = new QGroupBox("Thread priority", this);
    auto* radios = new QHBoxLayout(priority);
    for (const char* text : {"&Low", "&Normal", "&High"}) radios->addWidget(new QRadioButton(text, priority));
    // Only the first of the three buttons carries the number, as the single value 4100 stands for
    // the whole group.
    Bind(radios->itemAt(0)->widget(), 4100);
    auto* secured = new QCheckBox("Run under another a&ccount", this);
    secured->setObjectName("securedCheck");
    Bind(secured, 4530);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(priority);
    layout->addWidget(secured);
    layout->addStretch();

    RegisterString("Address", 4120, true, -1, false);
    SetString(4120, "mail.example.org");
    RegisterIPPort("Port", 4141, 25);
    // A reference, so that the limits below are set on the registered property itself: 30 lies
    // within 1 to 600, 900 does not.
    NumberProperty& limit = RegisterNumber("Timeout", 4123, _data::ptLong, true);
    limit.minimum.Set<int32_t>(1);
    limit.maximum.Set<int32_t>(600);
    SetLong(4123, 30);
    RegisterNumber("Retry Count", 4124, _data::ptLong, false);
    SetLong(4124, 2);
    RegisterNumber("Thread Priority", 4100, _data::ptLong, false);
    SetLong(4100, 1);
    RegisterBool("Thread Secured", 4530);
  }

 private:
  using NumberProperty = _data::NumberProperty;
  // Keeps the number as a dynamic property of the widget. Nothing but equal numbers ties a control
  // to its registered value, so both places have to change together.
  static void Bind(QWidget* control, int id) { control->setProperty("ctrlId", id); }
};

}  // namespace

CORVANE_SHOT(data_exchange_refused) {
  auto page = std::make_unique<SamplePage>();
  page->setWindowTitle("Settings");
  page->resize(420, 230);
  // Must come before the typing, or the stored 30 would replace the 900.
  page->UpdateData(false);
  page->show();
  auto* timeout = page->findChild<QLineEdit*>("timeoutEdit");
  timeout->setFocus();
  // With the old text selected the first key replaces it; otherwise the digits would join the 30.
  timeout->selectAll();
  QTest::keyClicks(timeout, "900");
  kv::MessageBoxScript answers;
  // Queued before the save, so that the message box of the refusal finds its answer waiting.
  answers.Answer(kv::kIdOk);
  try {
    page->SaveAndValidate();
  } catch (const std_error::InternalError&) {
    // Refused, as intended: the page keeps "900" selected in the focused field.
  }
  return page;
}
