/*
 * Lists domains and the machines in them from two places, the hosts file and DNS-SD through the
 * Avahi daemon. Each DNS-SD listing opens a Session of its own, starts a browser on it and runs
 * the poll loop in the calling thread, so it blocks until the listing is complete or the time is
 * up. The callbacks fill a browse structure on the caller's stack, which must therefore live as
 * long as the loop runs. They report failures through the Session, which throws once control is
 * back from the C library. Where nothing is found, the result carries a text that says why.
 */
#include "wizards/domain_source.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <sstream>

#include "system/error.h"
#include "system/regular_file.h"

namespace fennick {

namespace {

// Puts the library's text for the code after what was being done. As it does not return, callers
// need no path of their own after it.
[[noreturn]] void Fail(const std::string& what, int code) {
  throw std_error::Error(what + ": " + avahi_strerror(code), code, std_error::SEVERITY_ERROR);
}

// The most of a hosts file that is read.
constexpr uint64_t kMaxHostsBytes = 16 * 1024 * 1024;

// Why the daemon cannot be reached, asked of the system bus itself: the
// client library calls a bus that is not there "Daemon not running" too.
std::string WhyNoDaemon(int avahiError) {
  // Qt keeps bus connections by name and would hand out an existing one for a name in use. The
  // counter gives each probe its own name, and it is atomic so that probes on different threads do
  // not get the same one.
  static QAtomicInt probes;
  const QString name = QStringLiteral("fennick-dns-sd-probe-%1").arg(probes.fetchAndAddRelaxed(1));
  std::string why;
  {
    // The inner block ends the life of this handle before disconnectFromBus below; while a handle
    // exists, the connection stays open.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
    if (!bus.isConnected()) {
      why = "the system bus does not answer (" + bus.lastError().message().toStdString() + ")";
    } else {
      // A blocking call with a limit of 5 seconds, which comes on top of the time the failed
      // session has taken.
      const QDBusMessage reply =
          bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Avahi"), QStringLiteral("/"),
                                                  QStringLiteral("org.freedesktop.Avahi.Server"),
                                                  QStringLiteral("GetVersionString")),
                   QDBus::Block, 5000);
      const QDBusError error(reply);
      const std::string message = error.message().toStdString();
      // Any reply that is not an error proves that the daemon is there, so the reason must be the
      // error the client library gave. The branches below sort the ways of not answering.
      if (reply.type() != QDBusMessage::ErrorMessage) {
        why = std::string("avahi-daemon answers, but ") + avahi_strerror(avahiError);
      } else if (error.type() == QDBusError::ServiceUnknown ||
                 error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        why = "avahi-daemon is not running (nothing on the system bus answers for org.freedesktop.Avahi)";
      } else if (error.type() == QDBusError::AccessDenied) {
        why = "the system bus refused the call to avahi-daemon (" + message + ")";
      } else {
        why = "avahi-daemon does not answer (" + message + ")";
      }
    }
  }
  QDBusConnection::disconnectFromBus(name);
  return why;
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
    // The client keeps this pointer and passes it to OnClient, so a Session must not move; that is
    // why copying is ruled out below.
    client_ = avahi_client_new(avahi_simple_poll_get(poll_), static_cast<AvahiClientFlags>(0), &Session::OnClient, this,
                               &error);
    if (client_ == nullptr) {
      // The destructor does not run when a constructor throws, so each failing path here has to
      // release what was made so far.
      avahi_simple_poll_free(poll_);
      poll_ = nullptr;
      throw std_error::Error(WhyNoDaemon(error), error, std_error::SEVERITY_ERROR);
    }
    // Without the daemon the client waits for one; nobody answers.
    if (avahi_client_get_state(client_) == AVAHI_CLIENT_CONNECTING) {
      Close();
      throw std_error::Error(WhyNoDaemon(AVAHI_ERR_NO_DAEMON), AVAHI_ERR_NO_DAEMON, std_error::SEVERITY_ERROR);
    }
  }
  ~Session() { Close(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  AvahiClient* Client() const { return client_; }

  // Runs the loop until done() holds or the time is up; false on time-out.
  template <class Done>
  bool RunUntil(Done done) {
    // The deadline is fixed once, on a clock that does not jump when the system time is set, so a
    // busy daemon cannot stretch the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs_);
    while (!done() && failure_ == 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // Waits for at most 100 ms at a time: with 250 ms left it waits up to 100 and then looks at
      // the conditions again. A result other than zero means that the loop has quit or failed.
      if (avahi_simple_poll_iterate(poll_, static_cast<int>(std::min<long long>(left.count(), 100))) != 0) break;
    }
    // A failure wins over a finished listing: it is thrown even if done() holds by now.
    if (failure_ != 0) Fail("DNS-SD", failure_);
    return done();
  }
  // The callbacks are called from C code, which an exception must not pass through. They leave the
  // code here instead, and RunUntil throws it.
  void SetFailure(int code) { failure_ = code; }

 private:
  // Uses the client it is given and not client_, since the library can call this while
  // avahi_client_new is still running and client_ is not yet set.
  static void OnClient(AvahiClient* client, AvahiClientState state, void* data) {
    if (state == AVAHI_CLIENT_FAILURE) static_cast<Session*>(data)->failure_ = avahi_client_errno(client);
  }
  // The client goes first, because its watches belong to the poll object. Freeing it also frees
  // the browsers and resolvers still attached to it. The pointers are cleared so that a second
  // call does nothing.
  void Close() {
    if (client_ != nullptr) avahi_client_free(client_);
    client_ = nullptr;
    if (poll_ != nullptr) avahi_simple_poll_free(poll_);
    poll_ = nullptr;
  }

  int waitMs_;
  AvahiSimplePoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  // Zero means no failure; a later failure overwrites an earlier one.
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
      // The daemon can report the same domain once per interface and protocol, so repeats are
      // dropped. This also covers "local", which Browse puts in beforehand.
      if (domain != nullptr && std::find(browse.found.begin(), browse.found.end(), domain) == browse.found.end()) {
        browse.found.emplace_back(domain);
      }
      break;
    // The daemon has sent what it knows at present. More could follow later, but the listing does
    // not wait for it.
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

// The machines of a domain: every service type announced there is
// browsed, every service resolved to its host; a host is a machine, its
// services the comment.
struct MachineBrowse {
  // The callbacks hold the address of this object, so it cannot be copied.
  MachineBrowse(Session* s, std::string d) : session(s), domain(std::move(d)) {}
  MachineBrowse(const MachineBrowse&) = delete;
  MachineBrowse& operator=(const MachineBrowse&) = delete;
  Session* session;
  std::string domain;
  AvahiServiceTypeBrowser* typeBrowser = nullptr;
  std::map<std::string, AvahiServiceBrowser*> serviceBrowsers;  // by type
  std::set<std::pair<std::string, std::string>> seen;           // (name, type)
  // Host name -> the service types found on it.
  std::map<std::string, std::set<std::string>> hosts;
  bool typesComplete = false;
  // Goes up in OnServiceType for each browser made and down in OnService when that browser has
  // listed what it has.
  int browsing = 0;  // service browsers yet to list what they have
  // Goes up in OnService for each resolver made and down in OnResolved, whether the host was found
  // or not.
  int resolving = 0;

  ~MachineBrowse() {
    // Resolvers still waiting are freed with the client.
    for (auto& [type, browser] : serviceBrowsers) avahi_service_browser_free(browser);
    if (typeBrowser != nullptr) avahi_service_type_browser_free(typeBrowser);
  }
  // All three parts are needed, as each stage starts the next: types start service browsers, and
  // these start resolvers. With two types and three services, browsing goes up to 2 and up to
  // three resolvers can be waiting, and the listing is complete when both counts are back at 0.
  bool Complete() const { return typesComplete && browsing == 0 && resolving == 0; }
};

// "_http._tcp" as a user reads it: "http".
std::string ServiceWord(const std::string& type) {
  // A type without a dot is taken whole. If nothing is left after the underscore, as with
  // "_._tcp", the full type is returned, so the word is empty only for an empty type.
  std::string word = type.substr(0, type.find('.'));
  if (!word.empty() && word[0] == '_') word.erase(0, 1);
  return word.empty() ? type : word;
}

void OnResolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*,
                const char* type, const char*, const char* host, const AvahiAddress*, uint16_t, AvahiStringList*,
                AvahiLookupResultFlags, void* data) {
  auto& browse = *static_cast<MachineBrowse*>(data);
  // A service that cannot be resolved adds no host and does not fail the session, so one silent
  // service does not spoil the listing.
  if (event == AVAHI_RESOLVER_FOUND && host != nullptr && *host != '\0' && type != nullptr) {
    browse.hosts[host].insert(ServiceWord(type));
  }
  // The resolver is freed at its first event and so reports once, which keeps the count right.
  --browse.resolving;
  avahi_service_resolver_free(resolver);
}

void OnService(AvahiServiceBrowser* browser, AvahiIfIndex iface, AvahiProtocol protocol, AvahiBrowserEvent event,
               const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* data) {
  auto& browse = *static_cast<MachineBrowse*>(data);
  switch (event) {
    case AVAHI_BROWSER_NEW: {
      // A service seen on several interfaces or protocols comes once for each. Only the first
      // sighting of a name and type is resolved.
      if (name == nullptr || type == nullptr || !browse.seen.insert({name, type}).second) break;
      // Only the host name is wanted, so the lookup of its address is switched off. A resolver
      // that could not be made is not counted; otherwise Complete() would wait for it until the
      // time is up.
      AvahiServiceResolver* resolver =
          avahi_service_resolver_new(avahi_service_browser_get_client(browser), iface, protocol, name, type, domain,
                                     AVAHI_PROTO_UNSPEC, AVAHI_LOOKUP_NO_ADDRESS, &OnResolved, data);
      if (resolver != nullptr) ++browse.resolving;
      break;
    }
    case AVAHI_BROWSER_ALL_FOR_NOW:
      --browse.browsing;
      break;
    case AVAHI_BROWSER_FAILURE:
      browse.session->SetFailure(avahi_client_errno(avahi_service_browser_get_client(browser)));
      break;
    default:
      break;
  }
}

void OnServiceType(AvahiServiceTypeBrowser* browser, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event,
                   const char* type, const char* domain, AvahiLookupResultFlags, void* data) {
  auto& browse = *static_cast<MachineBrowse*>(data);
  switch (event) {
    case AVAHI_BROWSER_NEW: {
      // One browser per type is enough, since it covers all interfaces and protocols; further
      // reports of the type are ignored.
      if (type == nullptr || browse.serviceBrowsers.count(type) != 0) break;
      AvahiServiceBrowser* services = avahi_service_browser_new(
          avahi_service_type_browser_get_client(browser), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type,
          domain != nullptr ? domain : browse.domain.c_str(), static_cast<AvahiLookupFlags>(0), &OnService, data);
      // Neither stored nor counted, so the listing does not wait for this type, and a later report
      // of it can try again.
      if (services == nullptr) break;
      browse.serviceBrowsers[type] = services;
      ++browse.browsing;
      break;
    }
    case AVAHI_BROWSER_ALL_FOR_NOW:
      browse.typesComplete = true;
      break;
    case AVAHI_BROWSER_FAILURE:
      browse.session->SetFailure(avahi_client_errno(avahi_service_type_browser_get_client(browser)));
      break;
    default:
      break;
  }
}

// The set is sorted, so the text does not depend on the order of the answers: smb and http give
// "http, smb". An empty set gives an empty text.
std::string Join(const std::set<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
  return text;
}

class DnsSdSource : public DomainSource {
 public:
  DnsSdSource(std::string hostsFile, int waitMs) : hostsFile_(std::move(hostsFile)), waitMs_(waitMs) {}

  // The two sources fail apart from each other. A hosts file without machines becomes a note, and
  // a DNS-SD failure goes into the error field while the hosts entry already listed stays.
  DomainList Domains() override {
    DomainList list;
    MachineList hosts = ReadHostsFile(hostsFile_);
    if (!hosts.machines.empty()) {
      list.domains.emplace_back(kHostsDomain);
    } else {
      list.notes.push_back(hosts.whyEmpty);
    }
    try {
      std::vector<std::string> found = Browse();
      list.domains.insert(list.domains.end(), found.begin(), found.end());
    } catch (const std_error::Error& e) {
      list.error = e.Message();
    }
    return list;
  }

  std::vector<std::string> Browse() {
    Session session(waitMs_);
    // "local" is put in from the start, so it is offered even if the daemon names no domain.
    DomainBrowse browse{&session, {"local"}, false};
    AvahiDomainBrowser* browser =
        avahi_domain_browser_new(session.Client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, nullptr,
                                 AVAHI_DOMAIN_BROWSER_BROWSE, static_cast<AvahiLookupFlags>(0), &OnDomain, &browse);
    if (browser == nullptr) Fail("DNS-SD", avahi_client_errno(session.Client()));
    try {
      // The result is not used: after a time-out, the domains found so far are returned without an
      // error.
      session.RunUntil([&] { return browse.complete; });
    } catch (...) {
      // The browser must be freed while its client exists, so this happens before the exception
      // leaves and the Session is destroyed.
      avahi_domain_browser_free(browser);
      throw;
    }
    avahi_domain_browser_free(browser);
    return browse.found;
  }

  MachineList Machines(const std::string& domain) override {
    // The hosts file needs no daemon, so this answer comes before a Session is opened.
    if (domain == kHostsDomain) return ReadHostsFile(hostsFile_);
    Session session(waitMs_);
    MachineList list;
    bool complete = false;
    {
      // The block ends the browse structure, and with it its browsers, before the Session frees
      // the client they belong to.
      MachineBrowse browse{&session, domain};
      browse.typeBrowser =
          avahi_service_type_browser_new(session.Client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, domain.c_str(),
                                         static_cast<AvahiLookupFlags>(0), &OnServiceType, &browse);
      if (browse.typeBrowser == nullptr) Fail("DNS-SD", avahi_client_errno(session.Client()));
      // After a time-out the machines found so far are still listed; complete only decides the
      // wording when there are none.
      complete = session.RunUntil([&] { return browse.Complete(); });
      // The machine the daemon runs on announces its name in the daemon's
      // domain even when it publishes no service.
      const char* own = avahi_client_get_host_name_fqdn(session.Client());
      const char* ownDomain = avahi_client_get_domain_name(session.Client());
      std::string ownHost;
      if (own != nullptr && ownDomain != nullptr && domain == ownDomain) {
        ownHost = own;
        // The index operator adds the host with no services if it is missing and leaves the
        // services alone if it is there.
        browse.hosts[ownHost];
      }
      for (const auto& [host, services] : browse.hosts) {
        std::string comment = Join(services);
        // ownHost is empty when another domain is listed, and OnResolved lets no empty host name
        // in, so nothing is marked by mistake. A host with http and ssh reads "this machine: http,
        // ssh".
        if (host == ownHost) comment = comment.empty() ? "this machine" : "this machine: " + comment;
        list.machines.push_back({host, comment});
      }
    }
    if (list.machines.empty()) {
      list.whyEmpty = complete ? "No machine announces a service in " + domain + "."
                               : "Nothing answered in " + domain + " within " + std::to_string(waitMs_) + " ms.";
    }
    return list;
  }

 private:
  std::string hostsFile_;
  int waitMs_;
};

}  // namespace

std::vector<NetItem> ParseHosts(const std::string& text, std::vector<std::string>* loopbackNames) {
  std::vector<NetItem> machines;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string address;
    std::string name;
    if (!(words >> address >> name)) continue;
    if (IsLoopback(address)) {
      // The caller may pass null if it does not want these names. Only the first name of a line is
      // kept, and once, as localhost often stands on both an IPv4 and an IPv6 line.
      if (loopbackNames != nullptr &&
          std::find(loopbackNames->begin(), loopbackNames->end(), name) == loopbackNames->end()) {
        loopbackNames->push_back(name);
      }
      continue;
    }
    std::string comment = address;
    for (std::string alias; words >> alias;) comment += " " + alias;
    machines.push_back({name, comment});
  }
  return machines;
}

// A file that cannot be read does not throw here: the reason goes into whyEmpty, which stays empty
// when there are machines.
MachineList ReadHostsFile(const std::string& hostsFile) {
  MachineList list;
  std::string text;
  try {
    text = bastrel::ReadRegularFile(hostsFile, kMaxHostsBytes);
  } catch (const std_error::Error& error) {
    list.whyEmpty = std::string("The hosts file gives no machine: ") + error.Message();
    return list;
  }
  std::vector<std::string> loopback;
  list.machines = ParseHosts(text, &loopback);
  if (!list.machines.empty()) return list;
  // Two reasons are told apart: a file that names nothing at all, and one that names only the
  // machine itself.
  if (loopback.empty()) {
    list.whyEmpty = "The hosts file " + hostsFile + " names no machine.";
  } else {
    std::string names;
    for (const std::string& name : loopback) names += (names.empty() ? "" : ", ") + name;
    list.whyEmpty = "The hosts file " + hostsFile + " names only loopback addresses (" + names +
                    "), so it gives no machine to check.";
  }
  return list;
}

// Nothing is read or contacted until the source is asked. The wait applies to each DNS-SD listing
// anew, not to the source as a whole.
std::unique_ptr<DomainSource> MakeDnsSdSource(std::string hostsFile, int waitMs) {
  return std::make_unique<DnsSdSource>(std::move(hostsFile), waitMs);
}

}  // namespace fennick
