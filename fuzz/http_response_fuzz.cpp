// Feeds arbitrary bytes to the HTTP response reader, as a server (or anything
// listening on a port an HTTP check points at) might send them, and the
// authentication headers of what it read to the challenge parser.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "core/net/http_auth.h"
#include "core/net/http_message.h"
#include "system/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  HttpResponse response;
  try {
    response.Read(in);
  } catch (const std_error::Error&) {
    return 0;
  }
  // What the client looks at after a good read.
  (void)response.BodyText();
  for (const HttpHeaders::Header& h : response.Headers()) {
    if (h.name != "WWW-Authenticate" && h.name != "Proxy-Authenticate") continue;
    try {
      HttpChallenge challenge = ParseChallenge(h.value);
      HttpUrl user("host", "/", 80);
      user.SetCredentials("user", "password");
      (void)ComputeDigest(challenge, user, "/");
    } catch (const std_error::Error&) {
    }
  }
  HttpTriedSchemes tried;
  try {
    (void)ChooseScheme(response.Headers(), "WWW-Authenticate", tried);
  } catch (const std_error::Error&) {
  }
  return 0;
}
