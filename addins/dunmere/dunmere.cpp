// The Dunmere module: the CVDunmere check class, its class factory and the
// module's entry points. Nothing here lets an exception out.
#include "addins/dunmere/dunmere.h"

#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "addins/common/addin_skeleton.h"
#include "platform/ppp/pppd.h"
#include "system/event.h"
#include "system/text.h"

namespace {

using addin::Text;

// The target text's buffer, terminator included, in UTF-16 units.
constexpr size_t kTargetTextUnits = 1000;
// How long Stop waits for the stopped dial's pppd to end.
constexpr int64_t kStopWaitMs = 10000;

struct Settings {
  Text phonebook;
  Text entryName;
  Text phoneNumber;
  Text callbackNumber;
  Text userName;
  Text password;  // stored as it is, like every text
  Text domain;
  int32_t hangUpOnEvent = rasevConnected;
  int32_t timeout = 1000;
  VARIANT_BOOL speakerOff = VARIANT_FALSE;

  void Write(addin::StreamWriter& out) const {
    for (const Text* text : {&phonebook, &entryName, &phoneNumber, &callbackNumber, &userName, &password, &domain})
      out.Text(*text);
    out.Int(hangUpOnEvent);
    out.Int(timeout);
    out.Flag(speakerOff);
  }
  void Read(addin::StreamReader& in) {
    for (Text* text : {&phonebook, &entryName, &phoneNumber, &callbackNumber, &userName, &password, &domain})
      *text = in.Text();
    hangUpOnEvent = in.Int();
    timeout = in.Int();
    speakerOff = in.Flag();
  }
};

// The connection stage a HangUpOnEvent value names; 0 (no stage) for a
// value outside the list, so that such a check never hangs up early.
uint32_t StageOf(int32_t event) {
  static constexpr uint32_t kStages[] = {
      ppp::kAllDevicesConnected, ppp::kAuthenticate, ppp::kAuthCallback, ppp::kReAuthenticate,
      ppp::kAuthenticated,       ppp::kLogonNetwork, ppp::kConnected};
  return event >= 0 && event < static_cast<int32_t>(std::size(kStages)) ? kStages[event] : 0;
}

// The time-out's milliseconds. The page stores an unsigned number of
// seconds, so a negative value is a large one; the product needs 64 bits.
int64_t TimeoutMs(int32_t seconds) { return static_cast<int64_t>(static_cast<uint32_t>(seconds)) * 1000; }

// How one dial ends, shared by the check that waits for it, Stop, and
// pppd's notifier. `over` is set once, by whichever decides first, and
// stays set: the check and Stop both wait for it and both see it.
struct Dial {
  std::mutex lock;
  bastrel::Event over{true};
  uint32_t stage = 0;  // the chosen stage
  bool reached = false;
  bool stopped = false;
  uint32_t lastError = 0;
};

ppp::Connection::Notifier Notifier(std::shared_ptr<Dial> dial) {
  return [dial](ppp::Connection& connection, uint32_t stage, uint32_t error) {
    std::lock_guard<std::mutex> guard(dial->lock);
    if (dial->over.IsSet()) return;
    if (error != 0) {
      dial->lastError = error;
      connection.HangUp();
    } else if (stage == ppp::kDisconnected) {
      dial->lastError = ppp::kEndedByPeer;
    } else if (stage == dial->stage) {
      dial->reached = true;
      connection.HangUp();
    } else {
      return;  // a stage before the chosen one
    }
    dial->over.Set();
  };
}

constexpr const char* kStopped = "The dial was stopped before the connection reached the chosen stage";

[[noreturn]] void Fail(const std::string& text) { throw std_error::Error(text, 0, std_error::SEVERITY_ERROR); }

class CVDunmere final : public addin::CheckObject<CVDunmere, ICVDunmere, kDunmere, Settings> {
 public:
  // ---- ICVDunmere ----
  HRESULT get_Phonebook(BSTR* v) override { return GetText(&Settings::phonebook, v); }
  HRESULT put_Phonebook(const char* v) override { return PutText(&Settings::phonebook, v); }
  HRESULT get_EntryName(BSTR* v) override { return GetText(&Settings::entryName, v); }
  HRESULT put_EntryName(const char* v) override { return PutText(&Settings::entryName, v); }
  HRESULT get_PhoneNumber(BSTR* v) override { return GetText(&Settings::phoneNumber, v); }
  HRESULT put_PhoneNumber(const char* v) override { return PutText(&Settings::phoneNumber, v); }
  HRESULT get_CallbackNumber(BSTR* v) override { return GetText(&Settings::callbackNumber, v); }
  HRESULT put_CallbackNumber(const char* v) override { return PutText(&Settings::callbackNumber, v); }
  HRESULT get_UserName(BSTR* v) override { return GetText(&Settings::userName, v); }
  HRESULT put_UserName(const char* v) override { return PutText(&Settings::userName, v); }
  HRESULT get_Password(BSTR* v) override { return GetText(&Settings::password, v); }
  HRESULT put_Password(const char* v) override { return PutText(&Settings::password, v); }
  HRESULT get_Domain(BSTR* v) override { return GetText(&Settings::domain, v); }
  HRESULT put_Domain(const char* v) override { return PutText(&Settings::domain, v); }
  HRESULT get_HangUpOnEvent(int32_t* v) override { return Get(&Settings::hangUpOnEvent, v); }
  HRESULT put_HangUpOnEvent(int32_t v) override { return Put(&Settings::hangUpOnEvent, v); }
  HRESULT get_Timeout(int32_t* v) override { return Get(&Settings::timeout, v); }
  HRESULT put_Timeout(int32_t v) override { return Put(&Settings::timeout, v); }
  HRESULT get_SpeakerOff(VARIANT_BOOL* v) override { return Get(&Settings::speakerOff, v); }
  HRESULT put_SpeakerOff(VARIANT_BOOL v) override { return Put(&Settings::speakerOff, v); }

  // ---- the add-in chain ----
  // Ends the running dial: it hangs up and its check fails. Waits, bounded,
  // for pppd to end. Never blocked by the check itself.
  HRESULT Stop() override {
    std::shared_ptr<Dial> dial;
    std::shared_ptr<ppp::Connection> connection;
    {
      std::lock_guard<std::mutex> guard(stateLock_);
      dial = dial_;
      connection = connection_;
    }
    if (!dial) return S_OK;
    {
      std::lock_guard<std::mutex> guard(dial->lock);
      if (dial->over.IsSet()) return S_OK;
      dial->stopped = true;
      dial->over.Set();
    }
    // Without a connection yet, the check hangs up once pppd has started.
    if (connection) {
      connection->HangUp();
      connection->WaitEnded(kStopWaitMs);
    }
    return S_OK;
  }

 private:
  std::string TargetText(const Settings& s) const override {
    return addin::CutToUtf16Units("Entry:" + s.entryName.value_or(""), kTargetTextUnits - 1);
  }

  // The last dial hung up when it ended; its pppd may still be saying so
  // to the server. Wait for it (bounded, then kill it), so that two dials
  // never hold the device at once.
  static void EndConnection(const std::shared_ptr<ppp::Connection>& last) {
    if (!last || last->WaitEnded(ppp::kHangUpBoundMs)) return;
    last->Kill();
    last->WaitEnded(ppp::kHangUpBoundMs);
  }

  void RunCheck() override {
    const Settings s = Snapshot();
    std::lock_guard<std::mutex> run(runLock_);
    // The new dial is Stop's from here on, even while the last one ends.
    auto dial = std::make_shared<Dial>();
    dial->stage = StageOf(s.hangUpOnEvent);
    std::shared_ptr<ppp::Connection> last;
    {
      std::lock_guard<std::mutex> guard(stateLock_);
      dial_ = dial;
      last = std::move(connection_);
    }
    EndConnection(last);
    last.reset();
    {
      std::lock_guard<std::mutex> guard(dial->lock);
      if (dial->stopped) Fail(kStopped);
    }

    ppp::DialParams params;
    params.entry = s.entryName.value_or("");
    params.userName = s.userName.value_or("");
    params.password = s.password.value_or("");
    params.domain = s.domain.value_or("");
    std::shared_ptr<ppp::Connection> connection;
    try {
      connection = ppp::Connection::Dial(params, Notifier(dial));
    } catch (...) {
      std::lock_guard<std::mutex> guard(dial->lock);
      dial->over.Set();
      throw;
    }
    {
      std::lock_guard<std::mutex> guard(stateLock_);
      connection_ = connection;
    }
    {
      std::lock_guard<std::mutex> guard(dial->lock);
      if (dial->stopped) connection->HangUp();  // Stop came while pppd started
    }

    dial->over.Wait(TimeoutMs(s.timeout));
    std::lock_guard<std::mutex> guard(dial->lock);
    if (!dial->over.IsSet()) {
      dial->over.Set();
      connection->HangUp();
      Fail("The timeout for the connection was exceeded");
    }
    if (dial->reached) return;
    if (dial->stopped) Fail(kStopped);
    throw ppp::PppError(dial->lastError);
  }

  std::mutex runLock_;    // one check at a time
  std::mutex stateLock_;  // dial_ and connection_, for Stop
  std::shared_ptr<Dial> dial_;
  std::shared_ptr<ppp::Connection> connection_;
};

}  // namespace

ADDIN_MODULE_ENTRY_POINTS(CVDunmere)
