#include "core/dialogs/check_pages/http/http_proto_dialog.h"

#include "core/dialogs/check_pages/common/check_host.h"
#include "core/dialogs/check_pages/common/leading_slash.h"
#include "core/model/check_data.h"
#include "ui_http_proto_dialog.h"

CHttpProtoDialog::CHttpProtoDialog(const tesselui::SettingsPageContext& context)
    : ExDialog(context.target, true), ui_(std::make_unique<Ui::HttpProtoDialog>()) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);  // the page's own help
  tesselui::DigitsOnly(ui_->portEdit);
  tesselui::DigitsOnly(ui_->proxyPortEdit);
  ui_->urlCombo->SetHistoryPath("HTTP Check URL");
  ui_->proxyAddressCombo->SetHistoryPath("HTTP Check Proxy Address");
  connect(ui_->securedCheck, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
  connect(ui_->proxyCheck, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
  // A click, not any change: loading a stored HTTPS check keeps its port.
  connect(ui_->httpsCheck, &QCheckBox::clicked, this, &CHttpProtoDialog::OnHttps);
}

CHttpProtoDialog::~CHttpProtoDialog() = default;

void CHttpProtoDialog::OnAfterFirstDataInit() {
  ExDialog::OnAfterFirstDataInit();
  UpdateEnabling();
}

void CHttpProtoDialog::UpdateEnabling() {
  const bool secured = ui_->securedCheck->isChecked();
  EnableControl(_data::IDP_HTTP_USER_NAME, secured);
  EnableControl(_data::IDP_HTTP_PASSWORD, secured);
  const bool proxy = ui_->proxyCheck->isChecked();
  for (uint32_t id : {_data::IDP_HTTP_PROXY_ADDRESS, _data::IDP_HTTP_PROXY_PORT, _data::IDP_HTTP_PROXY_USER,
                      _data::IDP_HTTP_PROXY_PASS}) {
    EnableControl(static_cast<int>(id), proxy);
  }
}

bool CHttpProtoDialog::ExchangeData(bool save) {
  // The stored settings demand a proxy user, but the check sends proxy
  // credentials only when there is one: a proxy that asks for none must
  // be possible to enter. Only this page's check is eased.
  bool required = true;
  Bag().EditStringProp(_data::IDP_HTTP_PROXY_USER, [&](_data::StringProperty& user) {
    required = user.notEmpty;
    user.notEmpty = false;
  });
  const bool exchanged = ExDialog::ExchangeData(save);
  Bag().EditStringProp(_data::IDP_HTTP_PROXY_USER, [&](_data::StringProperty& user) { user.notEmpty = required; });
  return exchanged;
}

void CHttpProtoDialog::OnHttps(bool https) {
  const QString port = ui_->portEdit->text().trimmed();
  if (https && port == "80") ui_->portEdit->setText("443");
  if (!https && port == "443") ui_->portEdit->setText("80");
}

void CHttpProtoDialog::OnOk() {
  ExDialog::OnOk();
  // Before the write-back, so that the stored URL has its slash.
  tesselui::PrefixSlash(Bag(), _data::IDP_HTTP_URL, ui_->urlCombo);
}

void CHttpProtoDialog::WriteBack() {
  ExDialog::WriteBack();
  ui_->urlCombo->SaveHistory();
  if (ui_->proxyCheck->isChecked()) ui_->proxyAddressCombo->SaveHistory();
}

namespace {
const bool registered = tesselui::RegisterSettingsPage(
    otHttp, [](const tesselui::SettingsPageContext& context) { return std::make_unique<CHttpProtoDialog>(context); });
}  // namespace
