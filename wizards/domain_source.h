// Where the Add New Checks wizard finds machines on the network: domains,
// and the machines of a domain with a comment each. DNS-SD through the
// Avahi daemon gives the browse domains ("local" and those announced) and
// the machines that announce a workstation service, their TXT records as
// the comment; the hosts file is a domain of its own ("hosts").
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace fennick {

struct NetItem {
  std::string name;
  std::string comment;
};

class DomainSource {
 public:
  virtual ~DomainSource() = default;
  // The domains that could be listed; error tells why others could not
  // (empty when all answered).
  virtual std::vector<std::string> Domains(std::string& error) = 0;
  // The machines of domain; throws std_error::Error when it cannot be
  // listed. May run on a worker.
  virtual std::vector<NetItem> Machines(const std::string& domain) = 0;
};

// The name of the hosts file's domain.
inline constexpr const char* kHostsDomain = "hosts";

// The machines a hosts file names: the first name of each line whose
// address is not a loopback one, the address and the other names as the
// comment; one entry per name, in file order.
std::vector<NetItem> ParseHosts(const std::string& text);

// DNS-SD through the daemon on the system bus (DBUS_SYSTEM_BUS_ADDRESS
// when set), waiting at most waitMs for the answers of one listing, and
// the hosts file at hostsFile. Domains lists "hosts" first when the file
// names a machine; without the daemon it lists no other and says why.
std::unique_ptr<DomainSource> MakeDnsSdSource(std::string hostsFile = "/etc/hosts", int waitMs = 3000);

}  // namespace fennick
