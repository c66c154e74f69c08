// Where the Add New Checks wizard finds machines on the network: domains,
// and the machines of a domain with a comment each. DNS-SD through the
// Avahi daemon gives the browse domains ("local" and those announced) and
// the machines that announce any service (the service types are browsed,
// so no particular service need be published), with the services as the
// comment; the hosts file is a domain of its own ("hosts").
//
// A source that gives nothing says why: the user cannot tell a network
// without machines from a daemon that does not run.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace fennick {

struct NetItem {
  std::string name;
  std::string comment;
};

struct DomainList {
  std::vector<std::string> domains;
  // Why the network's domains could not be listed; empty when they were.
  std::string error;
  // Why a source of this machine's own is not among the domains.
  std::vector<std::string> notes;
};

struct MachineList {
  std::vector<NetItem> machines;
  // Why there are none, when there are none.
  std::string whyEmpty;
};

class DomainSource {
 public:
  virtual ~DomainSource() = default;
  virtual DomainList Domains() = 0;
  // The machines of domain; throws std_error::Error when it cannot be
  // listed. May run on a worker.
  virtual MachineList Machines(const std::string& domain) = 0;
};

// The name of the hosts file's domain.
inline constexpr const char* kHostsDomain = "hosts";

// The machines a hosts file names: the first name of each line whose
// address is not a loopback one, the address and the other names as the
// comment; one entry per name, in file order. loopbackNames, when given,
// receives the names of the loopback lines passed over.
std::vector<NetItem> ParseHosts(const std::string& text, std::vector<std::string>* loopbackNames = nullptr);

// The hosts file's machines, or why it gives none.
MachineList ReadHostsFile(const std::string& hostsFile);

// DNS-SD through the daemon on the system bus (DBUS_SYSTEM_BUS_ADDRESS
// when set), waiting at most waitMs for the answers of one listing, and
// the hosts file at hostsFile. Domains lists "hosts" first when the file
// names a machine, else notes why not; without the daemon it lists no
// other and says why (the system bus does not answer, it refuses, the
// daemon does not run). The machines of the daemon's own domain include
// the machine the daemon runs on.
std::unique_ptr<DomainSource> MakeDnsSdSource(std::string hostsFile = "/etc/hosts", int waitMs = 3000);

}  // namespace fennick
