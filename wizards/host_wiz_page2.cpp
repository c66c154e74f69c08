#include "wizards/host_wiz_page2.h"

#include <QThread>
#include <atomic>

#include "core/dialogs/wait_wnd/wait_wnd.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "platform/ui/message_box.h"
#include "system/error.h"
#include "ui_host_wiz_page2.h"
#include "wizards/fennick_module.h"

using fennick::Module;

namespace {

// The types a template may have: no add-ins.
const struct {
  const char* label;
  ObjectType type;
} kTypes[] = {
    {"Ping", otPing},
    {"Port", otPort},
    {"FTP file", static_cast<ObjectType>(3)},
    {"HTTP URL", static_cast<ObjectType>(4)},
    {"Disk space", static_cast<ObjectType>(5)},
    {"External command", static_cast<ObjectType>(6)},
    {"Database", static_cast<ObjectType>(7)},
    {"Run script", static_cast<ObjectType>(8)},
    {"Process", static_cast<ObjectType>(10)},
    {"NT event log record", static_cast<ObjectType>(11)},
    {"NT service state", static_cast<ObjectType>(12)},
};

// How many errors the report lists before it only counts the rest.
constexpr size_t kErrorsListed = 10;

}  // namespace

CHostWizPage2::CHostWizPage2() : ui_(std::make_unique<Ui::HostWizPage2>()) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);
  for (const auto& entry : kTypes) ui_->typeCombo->addItem(QString::fromLatin1(entry.label), entry.type);
  ui_->typeCombo->setCurrentIndex(ui_->typeCombo->findData(Module::Get().checkType));
  connect(ui_->typeCombo, &QComboBox::activated, this, &CHostWizPage2::OnTypeChosen);
  connect(ui_->customizeButton, &QPushButton::clicked, this, &CHostWizPage2::OnCustomize);
  MakeTemplate();
}

CHostWizPage2::~CHostWizPage2() = default;

void CHostWizPage2::MakeTemplate() {
  Module& module = Module::Get();
  GlobalManager& scratch = module.Scratch();
  try {
    if (module.templateId == 0 || !scratch.GetItem(module.templateId)) {
      module.templateId = scratch.NewItem(scratch.TopItem()->id(), module.checkType);
    }
    ui_->propertyList->SetProperties(*scratch.GetProto(module.templateId));
  } catch (const std_error::Error&) {
    module.templateId = 0;
    kv::MessageBox(this, QStringLiteral("Can't create check."), kv::kMbOk | kv::kMbIconStop);
  }
  customized_ = false;
  emit completeChanged();
}

void CHostWizPage2::OnSetActive() {
  customized_ = false;
  emit completeChanged();
}

void CHostWizPage2::OnTypeChosen() {
  Module& module = Module::Get();
  const auto type = static_cast<ObjectType>(ui_->typeCombo->currentData().toInt());
  if (type == module.checkType && module.templateId != 0) return;
  if (module.templateId != 0) module.Scratch().DeleteItem(module.templateId);
  module.templateId = 0;
  module.checkType = type;
  MakeTemplate();
}

void CHostWizPage2::OnCustomize() {
  Module& module = Module::Get();
  if (module.templateId == 0) return;
  GlobalManager& scratch = module.Scratch();
  try {
    if (!module.machineGroups.empty() && !module.machineGroups.front().machines.empty()) {
      fennick::SetMachine(scratch, module.templateId, module.machineGroups.front().machines.front());
    }
    IProtoItem* check = scratch.GetProto(module.templateId);
    // The template's run state carries the General page's "Start check on
    // creation" to the copies (CreateChecks). It is stopped while the dialog
    // is open, so the dialog's answer alone decides it; a dialog cancelled
    // keeps the answer given before. (In the passive scratch manager a
    // start only records the state: nothing runs.)
    const bool wasStarted = check->state() == stStarted;
    check->Stop();
    // The template shows every setting of its type, the ping's protocol too.
    if (!check->EditProperties(this, true, false, true)) {
      if (wasStarted) check->Start();
    } else {
      customized_ = true;
      ui_->propertyList->SetProperties(*check);
      emit completeChanged();
    }
  } catch (const std_error::Error&) {
    kv::MessageBox(this, QStringLiteral("Can't edit check's properties."), kv::kMbOk | kv::kMbIconStop);
  }
}

bool CHostWizPage2::OnWizardFinish() {
  Module& module = Module::Get();
  if (module.Current() == nullptr || module.templateId == 0) return false;
  int total = 0;
  for (const fennick::MachineGroup& group : module.machineGroups) total += static_cast<int>(group.machines.size());
  std::atomic<int> created{0};
  {
    tesselui::CWaitState wait(
        QStringLiteral("creating new items, please wait..."),
        [&](std::uint32_t call, void*) { return static_cast<std::uint32_t>(call == 0 ? total : created.load()); },
        nullptr, this);
    wait.Run([&] {
      result_ =
          fennick::CreateChecks(module.Scratch(), *module.Current(), module.templateId, module.machineGroups, &created);
    });
  }
  // The template went into the checks; the next run makes a new one.
  module.templateId = 0;
  if (!result_.errors.empty()) {
    QString text = QStringLiteral("%1 check(s) were added; these failed:\n").arg(result_.created);
    for (size_t i = 0; i < result_.errors.size() && i < kErrorsListed; ++i) {
      text += QString::fromStdString(result_.errors[i]) + QLatin1Char('\n');
    }
    if (result_.errors.size() > kErrorsListed) {
      text += QStringLiteral("and %1 more.").arg(result_.errors.size() - kErrorsListed);
    }
    kv::MessageBox(this, text, QStringLiteral("Error"), kv::kMbOk | kv::kMbIconStop);
  }
  return true;
}
