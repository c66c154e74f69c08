// Web peers: lighttpd (plain and TLS, Basic and Digest areas, a redirect) and
// tinyproxy (Basic proxy authentication, CONNECT to any port).
#pragma once

#include <string>

#include "tests/support/peers/process_peer.h"

namespace peers_test {

// Users of the web server and the proxy.
inline constexpr const char* kWebUser = "alice";
inline constexpr const char* kWebPassword = "s3cret:with colon";
inline constexpr const char* kProxyUser = "bob";
inline constexpr const char* kProxyPassword = "proxy-pw";

// lighttpd on two loopback ports:
//   /index.html           200
//   /missing.html         404
//   /moved                302 to /index.html
//   /basic/index.html     Basic, realm "Basic, realm"
//   /digest/index.html    Digest (MD5, qop "auth"), realm "Digest, realm"
// The TLS port serves the same with a self-signed certificate.
class Lighttpd {
 public:
  // Empty when it runs; otherwise why not (the tests skip with it).
  std::string Start() {
    const std::string lighttpd = FindProgram({"/usr/sbin/lighttpd", "/usr/bin/lighttpd"});
    if (lighttpd.empty()) return "lighttpd is not installed";
    const std::string openssl = FindProgram({"/usr/bin/openssl"});
    if (openssl.empty()) return "openssl is not installed";
    if (dir_.Path().empty()) return "no temporary folder";
    const std::string modules = "/usr/lib/lighttpd/mod_openssl.so";
    if (access(modules.c_str(), R_OK) != 0) return "lighttpd's mod_openssl is not installed";

    std::filesystem::create_directories(dir_ / "www/basic");
    std::filesystem::create_directories(dir_ / "www/digest");
    WriteText(dir_ / "www/index.html", "<html>index</html>\n");
    WriteText(dir_ / "www/basic/index.html", "<html>basic</html>\n");
    WriteText(dir_ / "www/digest/index.html", "<html>digest</html>\n");
    WriteText(dir_ / "users", std::string(kWebUser) + ":" + kWebPassword + "\n");
    if (!MakeCertificate(openssl, dir_ / "cert.pem", dir_ / "key.pem", dir_ / "openssl.log"))
      return "could not make a certificate: " + ReadText(dir_ / "openssl.log");

    // A port taken by someone else between the choice and the start: try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      plain_ = FreePort();
      tls_ = FreePort();
      if (plain_ == tls_) continue;
      WriteText(dir_ / "lighttpd.conf", Config());
      if (process_.Start({lighttpd, "-D", "-f", dir_ / "lighttpd.conf"}, dir_ / "lighttpd.out", {plain_, tls_}))
        return std::string();
    }
    return "lighttpd did not start: " + ReadText(dir_ / "lighttpd.out") + ReadText(dir_ / "error.log");
  }

  uint16_t PlainPort() const { return plain_; }
  uint16_t TlsPort() const { return tls_; }
  std::string ErrorLog() const { return ReadText(dir_ / "error.log"); }
  const TempDir& Dir() const { return dir_; }

 private:
  std::string Config() const {
    return "server.document-root = \"" + (dir_ / "www") + "\"\n" +
           "server.bind = \"127.0.0.1\"\n"
           "server.port = " +
           std::to_string(plain_) + "\n" + "server.errorlog = \"" + (dir_ / "error.log") + "\"\n" +
           "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_redirect\", \"mod_openssl\")\n"
           "index-file.names = (\"index.html\")\n"
           "auth.backend = \"plain\"\n"
           "auth.backend.plain.userfile = \"" +
           (dir_ / "users") + "\"\n" +
           "auth.require = (\n"
           "  \"/basic/\" => (\"method\" => \"basic\", \"realm\" => \"Basic, realm\", \"require\" => \"valid-user\"),\n"
           "  \"/digest/\" => (\"method\" => \"digest\", \"realm\" => \"Digest, realm\", \"require\" => "
           "\"valid-user\")\n"
           ")\n"
           "url.redirect = (\"^/moved$\" => \"/index.html\")\n"
           "url.redirect-code = 302\n"
           "$SERVER[\"socket\"] == \"127.0.0.1:" +
           std::to_string(tls_) + "\" {\n" +
           "  ssl.engine = \"enable\"\n"
           "  ssl.pemfile = \"" +
           (dir_ / "cert.pem") + "\"\n" + "  ssl.privkey = \"" + (dir_ / "key.pem") + "\"\n" + "}\n";
  }

  TempDir dir_;
  ServerProcess process_;
  uint16_t plain_ = 0;
  uint16_t tls_ = 0;
};

// tinyproxy on a loopback port, asking for kProxyUser with Basic.
class Tinyproxy {
 public:
  std::string Start() {
    const std::string tinyproxy = FindProgram({"/usr/bin/tinyproxy", "/usr/sbin/tinyproxy"});
    if (tinyproxy.empty()) return "tinyproxy is not installed";
    if (dir_.Path().empty()) return "no temporary folder";
    for (int attempt = 0; attempt < 3; ++attempt) {
      port_ = FreePort();
      WriteText(dir_ / "tinyproxy.conf", "Port " + std::to_string(port_) + "\n" +
                                             "Listen 127.0.0.1\n"
                                             "Timeout 30\n"
                                             "MaxClients 20\n"
                                             "BasicAuth " +
                                             kProxyUser + " " + kProxyPassword + "\n" +
                                             "LogLevel Info\n"
                                             "LogFile \"" +
                                             (dir_ / "tinyproxy.log") + "\"\n");
      if (process_.Start({tinyproxy, "-d", "-c", dir_ / "tinyproxy.conf"}, dir_ / "tinyproxy.out", {port_}))
        return std::string();
    }
    return "tinyproxy did not start: " + ReadText(dir_ / "tinyproxy.out") + ReadText(dir_ / "tinyproxy.log");
  }

  uint16_t Port() const { return port_; }
  std::string Log() const { return ReadText(dir_ / "tinyproxy.log"); }

 private:
  TempDir dir_;
  ServerProcess process_;
  uint16_t port_ = 0;
};

}  // namespace peers_test
