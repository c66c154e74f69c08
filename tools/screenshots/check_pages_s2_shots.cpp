// The Settings pages of the FTP, HTTP, ping, port, service and process checks,
// each filled with a sample check's values at the size the check dialog
// gives its pages.
#include "core/dialogs/check_options/settings_pages.h"
#include "core/model/check_data.h"
#include "tools/screenshots/shots.h"

namespace {

// The page of type over the sample check's settings.
std::unique_ptr<QWidget> PageWindow(ObjectType type, std::unique_ptr<_data::BaseData> settings) {
  std::unique_ptr<ExDialog> page = tesselui::MakeSettingsPage(type, {settings.get(), nullptr});
  return shots::PageWindow(std::move(page), std::move(settings));
}

}  // namespace

CORVANE_SHOT(settings_page_ftp) {
  auto data = std::make_unique<_data::FtpData>();
  data->put_FTPFilePath4146("/pub/releases/latest.tar.gz");
  data->put_FTPPort4147(2121);
  data->put_FTPSecured4143(true);
  data->put_FTPUserName4144("mirror");
  data->put_FTPPassword4145("secret");
  return PageWindow(otFtp, std::move(data));
}

CORVANE_SHOT(settings_page_http) {
  auto data = std::make_unique<_data::HttpData>();
  data->put_URL4151("/status/health?full=1");
  data->put_HTTPPort4152(443);
  data->put_IsHTTPS4381(true);
  data->put_Secured4148(true);
  data->put_HTTPUserName4149("monitor");
  data->put_HTTPPassword4150("secret");
  data->put_UseProxy4153(true);
  data->put_ProxyAddress4156("proxy.example.org");
  data->put_ProxyPort4157(3128);
  data->put_ProxyUser4154("corvane");
  data->put_ProxyPass4155("secret");
  return PageWindow(otHttp, std::move(data));
}

// A ping check stored with IPX, opened on a computer without it.
CORVANE_SHOT(settings_page_ping) {
  auto data = std::make_unique<_data::PingData>();
  data->put_PingType4131(1);
  return PageWindow(otPing, std::move(data));
}

CORVANE_SHOT(settings_page_port) {
  auto data = std::make_unique<_data::PortData>();
  data->put_Port4141(143);
  return PageWindow(otPort, std::move(data));
}

CORVANE_SHOT(settings_page_port_typed) {
  auto data = std::make_unique<_data::PortData>();
  data->put_Port4141(8443);
  return PageWindow(otPort, std::move(data));
}

CORVANE_SHOT(settings_page_service) {
  auto data = std::make_unique<_data::NtServiceData>();
  data->put_ServiceName4159("nginx");
  data->put_FailCondition4160(1);
  return PageWindow(otNtService, std::move(data));
}

CORVANE_SHOT(settings_page_process) {
  auto data = std::make_unique<_data::ProcessCheckData>();
  data->put_ProcessName4161("postgres");
  data->put_ProcessID4162(1187);
  data->put_CheckUsing4163(2);
  return PageWindow(otProcess, std::move(data));
}
