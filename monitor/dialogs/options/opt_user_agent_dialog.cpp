/*
 * Edits the User-Agent text and keeps it under one key of the configurator. The combo box offers
 * two presets besides its own history, and Load and Save move the text between the property and
 * the store.
 */
#include "monitor/dialogs/options/opt_user_agent_dialog.h"

#include "core/model/configurator.h"
#include "monitor/dialogs/options/opt_page_support.h"
#include "ui_opt_user_agent_dialog.h"

namespace {
// Load and Save share this section and key; changing either leaves the text already stored unread.
constexpr const char* kSection = "HTTP(S)";
constexpr const char* kKey = "User Agent Info";
}  // namespace

const char* const COptUserAgentDialog::kPresetAgents[2] = {
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; .NET CLR 1.0.3705)",
    "Mozilla/3.0 (compatible; Opera/3.0; Windows 95/NT4) 3.2",
};

COptUserAgentDialog::COptUserAgentDialog(cfg::Configurator* configurator)
    : COptBaseDialog(configurator), ui_(std::make_unique<Ui::OptUserAgentDialog>()) {
  options::RegisterText(*this, "User Agent Info", kIdAgent);
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);
  SetName(QStringLiteral("HTTP/HTTP(S)"));
  SetDescription(QStringLiteral("In this window you can specify parameters for HTTP(S) checks"));
  ui_->agentCombo->SetHistoryPath("HTTP(S) User Agent Info");
  // Each entry goes in at position 0, so the loop runs backwards: preset 1 is put on top, then
  // preset 0 pushes it down to second place.
  for (int i = 1; i >= 0; --i) ui_->agentCombo->insertItem(0, QString::fromUtf8(kPresetAgents[i]));
}

COptUserAgentDialog::~COptUserAgentDialog() = default;

void COptUserAgentDialog::Load(cfg::Configurator& configurator) {
  std::string agent;
  configurator.ReadStr(kSection, kKey, "", agent);
  SetString(kIdAgent, agent);
}

void COptUserAgentDialog::Save(cfg::Configurator& configurator) {
  configurator.WriteStr(kSection, kKey, GetString(kIdAgent).c_str());
  // The text is stored even for a page without its window; the history is then left alone.
  if (HasWindow()) ui_->agentCombo->SaveHistory();
}
