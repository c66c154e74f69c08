// Dial-up connections through pppd.
//
// A dial runs `pppd call <entry> nodetach`: the entry is a file of the peers
// folder (/etc/ppp/peers), which names the device, the connect script and
// the options. Our own options reach pppd through a pipe on its standard
// input (`file /dev/fd/0`), so that the password is never on a command line
// or in an environment that others can read. pppd's log comes back on its
// standard output (`logfd 1`); a reader thread turns its lines into the
// stages of the connection and reports each to the caller's notifier, then
// reports the end with an error code made from pppd's exit status. Hanging
// up asks pppd to end with SIGTERM; every wait for it is bounded, and one
// that does not end in time is killed with its process group.
//
// CORVANE_PPPD names another program to run as pppd (tests use a stand-in).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "system/system_error.h"

namespace ppp {

// The stages of a connection, in the order a dial passes them, numbered as
// the check's stage list names them.
enum Stage : uint32_t {
  kAllDevicesConnected = 4,  // the device and the connect script are through
  kAuthenticate = 5,         // authentication has begun
  kAuthCallback = 8,         // the server asked to call back
  kReAuthenticate = 13,      // never seen with pppd
  kAuthenticated = 14,
  kLogonNetwork = 21,
  kConnected = 0x2000,
  kDisconnected = 0x2001,  // pppd has ended; reported last, with the error
};

// Error codes. 1 to 255: pppd's own exit status; these are ours.
enum ErrorCode : uint32_t {
  kEndedByPeer = 0x1000,  // pppd ended of itself with status 0
  kNoEntry,
  kBadEntry,
  kTextTooLong,
  kBadText,
  kNoPppd,
};

// A failed dial: the code and its text.
class PppError : public bastrel::SystemError {
 public:
  explicit PppError(uint32_t code, std::string detail = {});
  const char* Message() const override;

 private:
  std::string detail_;
};

// The text for an error code: pppd's exit statuses, ours, and others.
std::string ErrorText(uint32_t code);

// What to dial. Texts that are empty leave the entry's own value.
struct DialParams {
  std::string entry;
  std::string userName;
  std::string password;
  std::string domain;  // sent as DOMAIN\user
};

// The longest texts a dial takes, in characters.
inline constexpr size_t kMaxEntry = 256, kMaxUserName = 256, kMaxPassword = 256, kMaxDomain = 15;

// The options written to pppd's option pipe for params (exposed for tests).
// Throws PppError for a text pppd could not read back as written.
std::string OptionText(const DialParams& params);

// The stage one line of pppd's log shows, 0 for none.
uint32_t StageOfLogLine(std::string_view line);

// The program run as pppd.
std::string PppdPath();

// The peers folder, whose files are the entries a dial may name:
// CORVANE_PPP_PEERS when set (the folder a stand-in pppd reads), else
// /etc/ppp/peers.
std::string PeersFolder();
// The entries of the peers folder, sorted: its files, hidden ones and
// backups ("~" at the end) left out. Throws bastrel::SystemError with the
// errno of a folder that cannot be read (pppd's is readable to root and the
// dip group only).
std::vector<std::string> ListEntries();

class Connection {
 public:
  // Called on the connection's reader thread, one call at a time: a stage
  // with error 0, and last kDisconnected with the error that ended the
  // dial (0 when it ended because it was hung up). It may call HangUp.
  using Notifier = std::function<void(Connection& connection, uint32_t stage, uint32_t error)>;

  // Starts pppd. Throws PppError when the dial is refused at once.
  static std::shared_ptr<Connection> Dial(const DialParams& params, Notifier notifier);

  // Hangs up and waits, bounded, for pppd and the reader.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Asks pppd to end (SIGTERM) and returns at once.
  void HangUp();
  // Ends pppd and what it started at once (SIGKILL to its group).
  void Kill();
  // Whether pppd has ended and its last notification has been made.
  bool Ended() const;
  // Waits up to timeoutMs for that; true when it happened.
  bool WaitEnded(int64_t timeoutMs) const;

  uint32_t ProcessId() const;

 private:
  struct State;
  explicit Connection(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// How long pppd has to end after SIGTERM before it is killed: it tells the
// peer first, and waits a few seconds for the answer.
inline constexpr int64_t kHangUpBoundMs = 15000;

}  // namespace ppp
