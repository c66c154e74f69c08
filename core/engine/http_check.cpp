// The HTTP check: one GET of "URL" on "Address", directly or through the
// proxy of the settings. The request, authentication and TLS are the HTTP
// client's; the check passes when the client accepts the answer.
#include <memory>
#include <optional>

#include "core/engine/settings_tracer.h"
#include "core/engine/type_runs.h"
#include "core/model/check_types.h"
#include "core/model/configurator.h"
#include "core/net/http_client.h"
#include "core/net/socket_address.h"

void RunHttpCheck(HttpProto& check) {
  // The records come first: an empty "Address" fails before anything is
  // resolved or connected.
  HttpUrl target(check.get_Address4120(), check.get_URL4151(), check.get_HTTPPort4152());
  if (check.get_Secured4148()) target.SetCredentials(check.get_HTTPUserName4149(), check.get_HTTPPassword4150());

  std::optional<HttpUrl> proxy;
  const std::string proxyAddress = check.get_ProxyAddress4156();
  if (check.get_UseProxy4153() && !proxyAddress.empty()) {
    proxy.emplace(proxyAddress, "", check.get_ProxyPort4157());
    const std::string proxyUser = check.get_ProxyUser4154();
    if (!proxyUser.empty()) proxy->SetCredentials(proxyUser, check.get_ProxyPass4155());
  }

  // Connect where the records say, so that a port of 0 or less means 80 on
  // the wire as it does in the request.
  const HttpUrl& peer = proxy ? *proxy : target;
  const std::shared_ptr<const CheckSettings> settings = GetCheckSettings();
  HttpClient client(std::make_shared<SocketAddress>(peer.host, peer.port),
                    SettingsTracer(*settings, "http.log", &CheckSettings::httpTrace));
  const int timeoutMs = CheckTimeoutMs(check.get_Timeout4123());
  client.Get(target, settings->userAgent, check.get_IsHTTPS4381(), proxy ? &*proxy : nullptr,
             check.get_AcceptCode3024158(), timeoutMs);
}
