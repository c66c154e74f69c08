/*
 * Lets the user choose a wave file and hear it before the alert is saved. The file field is the
 * shared state: each change of it goes through UpdateTest, which allows a test only while there is
 * text. A test saves the page into its bag, fills a temporary alert from that bag and runs it
 * behind a wait window, so it takes the same path as the alert itself.
 */
#include "core/dialogs/alert_pages/sound/play_sound_alert_dialog.h"

#include "core/dialogs/alert_pages/alert_pages.h"
#include "core/dialogs/wait_wnd/wait_wnd.h"
#include "core/model/alert_types.h"
#include "core/model/user_interface.h"
#include "platform/ui/message_box.h"
#include "ui_play_sound_alert_dialog.h"

using tesselui::CStdButton;

namespace {

const bool g_registered = tesselui::RegisterAlertPage(atPlaySound, [](const tesselui::AlertPageContext& context) {
  return std::make_unique<CPlaySoundAlertDialog>(context.target);
});

}  // namespace

CPlaySoundAlertDialog::CPlaySoundAlertDialog(_data::BaseData* target, QWidget* parent)
    : ExDialog(target, true, parent), ui_(std::make_unique<Ui::PlaySoundAlertDialog>()) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);  // the page's own help
  ui_->browseButton->SetType(CStdButton::kBrowse);
  ui_->fileCombo->SetHistoryPath("Snd Alert File");
  AutoComplete(_data::IDP_SOUND_FILENAME, kAcfFileSystem);
  RegisterDropTarget(_data::IDP_SOUND_FILENAME);
  ui_->testButton->setEnabled(false);
  // Two signals are needed: one follows typing, the other a pick from the list.
  connect(ui_->fileCombo, &QComboBox::editTextChanged, this, &CPlaySoundAlertDialog::UpdateTest);
  connect(ui_->fileCombo, &QComboBox::currentIndexChanged, this, &CPlaySoundAlertDialog::UpdateTest);
  connect(ui_->browseButton, &QAbstractButton::clicked, this, &CPlaySoundAlertDialog::OnBrowse);
  connect(ui_->testButton, &QAbstractButton::clicked, this, &CPlaySoundAlertDialog::OnTest);
}

CPlaySoundAlertDialog::~CPlaySoundAlertDialog() = default;

bool CPlaySoundAlertDialog::Create(QWidget* parent) {
  if (!ExDialog::Create(parent)) return false;
  UpdateTest();
  return true;
}

// The text is not trimmed, so blanks alone also enable the button.
void CPlaySoundAlertDialog::UpdateTest() { ui_->testButton->setEnabled(!ui_->fileCombo->currentText().isEmpty()); }

void CPlaySoundAlertDialog::OnBrowse() {
  // path goes both ways: it seeds the file dialog and holds the chosen file afterwards. An empty
  // field starts the dialog with the pattern *.wav; a cancelled dialog returns before the field is
  // touched.
  std::string path = ui_->fileCombo->currentText().toStdString();
  if (path.empty()) path = "*.wav";
  if (!ui::QueryFileName(this, true, "Media file (*.wav)|*.wav||", std::string(), path)) return;
  ui_->fileCombo->setEditText(QString::fromStdString(path));
  UpdateTest();
}

void CPlaySoundAlertDialog::OnTest() {
  // Must come before UpdateFrom below, which reads the bag: otherwise the test would play the file
  // from the last save and not the one on screen.
  SaveWithoutValidate();
  // A new alert of no check: the file names no check's values.
  PlaySoundAlert alert(nullptr);
  alert.UpdateFrom(Bag());
  try {
    tesselui::CWaitState wait(QStringLiteral("Playing the sound..."), {}, nullptr, this);
    // The lambda holds alert by reference. That works because alert is declared before wait,
    // outside the try block, and so outlives both the wait window and the run.
    wait.Run([&alert] { alert.Run(); });
  } catch (const std_error::Error& error) {
    kv::MessageBox(this, QStringLiteral("Can't play sound\r\n%1").arg(QString::fromStdString(error.Message())),
                   kv::kMbOk | kv::kMbIconStop);
  }
}

void CPlaySoundAlertDialog::WriteBack() {
  ExDialog::WriteBack();
  ui_->fileCombo->SaveHistory();
}
