#include "wizards/domain_source.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

#include "system/error.h"

namespace fennick {

namespace {

[[noreturn]] void Fail(const std::string& what, int code) {
  throw std_error::Error(what + ": " + avahi_strerror(code), code, std_error::SEVERITY_ERROR);
}

bool IsLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("ff0", 0) == 0 ||
         address.rfind("fe00:", 0) == 0;
}

// One conversation with the daemon: a client on a poll loop of its own,
// run until the listing is complete or the time is up.
class Session {
 public:
  explicit Session(int waitMs) : waitMs_(waitMs) {
    poll_ = avahi_simple_poll_new();
    if (poll_ == nullptr) throw std_error::Error("Out of memory", 0, std_error::SEVERITY_ERROR);
    int error = 0;
    client_ = avahi_client_new(avahi_simple_poll_get(poll_), static_cast<AvahiClientFlags>(0), &Session::OnClient, this,
                               &error);
    if (client_ == nullptr) {
      avahi_simple_poll_free(poll_);
      Fail("No DNS-SD service", error);
    }
    // Without the daemon the client waits for one; nobody answers.
    if (avahi_client_get_state(client_) == AVAHI_CLIENT_CONNECTING) {
      Close();
      Fail("No DNS-SD service", AVAHI_ERR_NO_DAEMON);
    }
  }
  ~Session() { Close(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  AvahiClient* Client() const { return client_; }

  // Runs the loop until done() holds or the time is up; false on time-out.
  template <class Done>
  bool RunUntil(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs_);
    while (!done() && failure_ == 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (avahi_simple_poll_iterate(poll_, static_cast<int>(std::min<long long>(left.count(), 100))) != 0) break;
    }
    if (failure_ != 0) Fail("DNS-SD", failure_);
    return done();
  }
  void SetFailure(int code) { failure_ = code; }

 private:
  static void OnClient(AvahiClient* client, AvahiClientState state, void* data) {
    if (state == AVAHI_CLIENT_FAILURE) static_cast<Session*>(data)->failure_ = avahi_client_errno(client);
  }
  void Close() {
    if (client_ != nullptr) avahi_client_free(client_);
    client_ = nullptr;
    if (poll_ != nullptr) avahi_simple_poll_free(poll_);
    poll_ = nullptr;
  }

  int waitMs_;
  AvahiSimplePoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  int failure_ = 0;
};

struct DomainBrowse {
  Session* session;
  std::vector<std::string> found;
  bool complete = false;
};

void OnDomain(AvahiDomainBrowser* browser, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event, const char* domain,
              AvahiLookupResultFlags, void* data) {
  auto& browse = *static_cast<DomainBrowse*>(data);
  switch (event) {
    case AVAHI_BROWSER_NEW:
      if (domain != nullptr && std::find(browse.found.begin(), browse.found.end(), domain) == browse.found.end()) {
        browse.found.emplace_back(domain);
      }
      break;
    case AVAHI_BROWSER_ALL_FOR_NOW:
      browse.complete = true;
      break;
    case AVAHI_BROWSER_FAILURE:
      browse.session->SetFailure(avahi_client_errno(avahi_domain_browser_get_client(browser)));
      break;
    default:
      break;
  }
}

struct MachineBrowse {
  Session* session;
  std::string domain;
  // Service name -> the machine; kept in the order found.
  std::vector<std::pair<std::string, NetItem>> found;
  std::set<std::string> seen;
  int resolving = 0;
  bool complete = false;
};

std::string TxtComment(AvahiStringList* txt) {
  std::vector<std::string> entries;
  for (AvahiStringList* entry = txt; entry != nullptr; entry = avahi_string_list_get_next(entry)) {
    entries.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(entry)),
                         avahi_string_list_get_size(entry));
  }
  std::string comment;
  for (const std::string& entry : entries) {
    if (entry.empty()) continue;
    if (!comment.empty()) comment += ", ";
    comment += entry;
  }
  return comment;
}

void OnResolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char* name,
                const char*, const char*, const char* host, const AvahiAddress*, uint16_t, AvahiStringList* txt,
                AvahiLookupResultFlags, void* data) {
  auto& browse = *static_cast<MachineBrowse*>(data);
  if (event == AVAHI_RESOLVER_FOUND && name != nullptr) {
    for (auto& [service, item] : browse.found) {
      if (service != name) continue;
      if (host != nullptr && *host != '\0') item.name = host;
      item.comment = TxtComment(txt);
    }
  }
  --browse.resolving;
  avahi_service_resolver_free(resolver);
}

void OnService(AvahiServiceBrowser* browser, AvahiIfIndex iface, AvahiProtocol protocol, AvahiBrowserEvent event,
               const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* data) {
  auto& browse = *static_cast<MachineBrowse*>(data);
  switch (event) {
    case AVAHI_BROWSER_NEW: {
      if (name == nullptr || !browse.seen.insert(name).second) break;
      // Until resolved the machine is known by its service's name.
      browse.found.push_back({name, NetItem{name, {}}});
      AvahiServiceResolver* resolver =
          avahi_service_resolver_new(avahi_service_browser_get_client(browser), iface, protocol, name, type, domain,
                                     AVAHI_PROTO_UNSPEC, AVAHI_LOOKUP_NO_ADDRESS, &OnResolved, data);
      if (resolver != nullptr) ++browse.resolving;
      break;
    }
    case AVAHI_BROWSER_ALL_FOR_NOW:
      browse.complete = true;
      break;
    case AVAHI_BROWSER_FAILURE:
      browse.session->SetFailure(avahi_client_errno(avahi_service_browser_get_client(browser)));
      break;
    default:
      break;
  }
}

class DnsSdSource : public DomainSource {
 public:
  DnsSdSource(std::string hostsFile, int waitMs) : hostsFile_(std::move(hostsFile)), waitMs_(waitMs) {}

  std::vector<std::string> Domains(std::string& error) override {
    std::vector<std::string> domains;
    if (!Hosts().empty()) domains.emplace_back(kHostsDomain);
    error.clear();
    try {
      std::vector<std::string> found = Browse();
      domains.insert(domains.end(), found.begin(), found.end());
    } catch (const std_error::Error& e) {
      error = e.Message();
    }
    return domains;
  }

  std::vector<std::string> Browse() {
    Session session(waitMs_);
    DomainBrowse browse{&session, {"local"}, false};
    AvahiDomainBrowser* browser =
        avahi_domain_browser_new(session.Client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, nullptr,
                                 AVAHI_DOMAIN_BROWSER_BROWSE, static_cast<AvahiLookupFlags>(0), &OnDomain, &browse);
    if (browser == nullptr) Fail("DNS-SD", avahi_client_errno(session.Client()));
    try {
      session.RunUntil([&] { return browse.complete; });
    } catch (...) {
      avahi_domain_browser_free(browser);
      throw;
    }
    avahi_domain_browser_free(browser);
    return browse.found;
  }

  std::vector<NetItem> Machines(const std::string& domain) override {
    if (domain == kHostsDomain) return Hosts();
    Session session(waitMs_);
    MachineBrowse browse{&session, domain, {}, {}, 0, false};
    AvahiServiceBrowser* browser =
        avahi_service_browser_new(session.Client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, "_workstation._tcp",
                                  domain.c_str(), static_cast<AvahiLookupFlags>(0), &OnService, &browse);
    if (browser == nullptr) Fail("DNS-SD", avahi_client_errno(session.Client()));
    try {
      session.RunUntil([&] { return browse.complete && browse.resolving == 0; });
    } catch (...) {
      avahi_service_browser_free(browser);
      throw;
    }
    // Resolvers still waiting are freed with the client.
    avahi_service_browser_free(browser);
    std::vector<NetItem> machines;
    for (auto& entry : browse.found) machines.push_back(std::move(entry.second));
    return machines;
  }

 private:
  std::vector<NetItem> Hosts() const {
    std::ifstream in(hostsFile_);
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    return ParseHosts(text.str());
  }

  std::string hostsFile_;
  int waitMs_;
};

}  // namespace

std::vector<NetItem> ParseHosts(const std::string& text) {
  std::vector<NetItem> machines;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string address;
    std::string name;
    if (!(words >> address >> name) || IsLoopback(address)) continue;
    std::string comment = address;
    for (std::string alias; words >> alias;) comment += " " + alias;
    machines.push_back({name, comment});
  }
  return machines;
}

std::unique_ptr<DomainSource> MakeDnsSdSource(std::string hostsFile, int waitMs) {
  return std::make_unique<DnsSdSource>(std::move(hostsFile), waitMs);
}

}  // namespace fennick
