// The FTP check: log in, change to the directory of "FTP File Path" and find
// the file there. The dialogue is the FTP client's.
#include <memory>
#include <string>

#include "core/engine/settings_tracer.h"
#include "core/engine/type_runs.h"
#include "core/model/check_types.h"
#include "core/model/configurator.h"
#include "core/net/ftp_client.h"
#include "core/net/net_error.h"
#include "core/net/socket_address.h"

namespace {

constexpr const char* kAnonymousUser = "ftp";

}  // namespace

void RunFtpCheck(FtpProto& check) {
  const int32_t port = check.get_FTPPort4147();
  // A number outside the port range is never connected to under another
  // number; the system answers such an address as unusable.
  if (port < 1 || port > 65535) throw ESocket(10049);
  const int timeoutMs = CheckTimeoutMs(check.get_Timeout4123());

  auto address = std::make_shared<SocketAddress>(check.get_Address4120(), static_cast<uint16_t>(port));
  FtpSession session(address, SettingsTracer("ftp.log", &CheckSettings::ftpTrace));
  // The stored account counts only when the check says to use it.
  if (check.get_FTPSecured4143()) {
    // An account without a password logs in like an anonymous one.
    std::string password = check.get_FTPPassword4145();
    if (password.empty()) password = _data::kFtpAnonymousPassword;
    session.CheckPath(check.get_FTPFilePath4146(), check.get_FTPUserName4144(), password, timeoutMs);
  } else {
    session.CheckPath(check.get_FTPFilePath4146(), kAnonymousUser, _data::kFtpAnonymousPassword, timeoutMs);
  }
}
