/*
 * Turns numeric network error codes into message texts and carries them in exceptions. Codes from
 * errno and from the resolver are first mapped to Winsock numbers, so that one table serves them
 * all. ESocket holds a code and perhaps a text of its own; the final message is put together on
 * the first call of Message and kept from then on. EProto adds texts for protocol codes, which are
 * sorted by number range into TCP, FTP, HTTP and SMTP.
 */
#include "core/net/net_error.h"

#include <netdb.h>

#include <unordered_map>

#include "system/last_error.h"

namespace {

// Used for a code that has neither a text of its own nor a table entry. EProto ignores it, as its
// ranges leave no code without a text.
const char kUnknownNetworkError[] = "Unknown network error";

struct CodeText {
  int code;
  const char* text;
};

// The texts as users have always read them, misspellings included.
const CodeText kWinsockTexts[] = {
    {10004, "Operation cancelled"},
    {10103, "Operation cancelled"},
    {10111, "Operation cancelled"},
    {10014, "Network system was unable to allocate neededresources for its internal operations"},
    {10022, "The socket was not bound to address"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "The descriptor is not a socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol family not supported"},
    {10046, "Protocol family not supported"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Option not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Address not available"},
    {10050, "Network is down"},
    {10051, "Network unreachable"},
    {10052, "Network was reset"},
    {10053, "Connection aborted"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space is supported"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {11003, "Connection refused"},
    {10062, "Name too long"},
    {10063, "Name too long"},
    {10064, "Host is down"},
    {10065, "Host unreachable"},
    {10066, "Directory not empty"},
    {10067, "Limit on the number of tasks supported by the Network system has been reached"},
    {10068, "Too many users"},
    {10069, "Disk quota exceeded"},
    {10070, "Connection closed due to long period of inactivity"},
    {10071, "Remote address changed"},
    {10091, "Network system is not ready"},
    {10092, "Winsock version is not supported"},
    {10093, "Network system is not initialized"},
    {10101, "Socket not connected"},
    {10102, "No more free handles"},
    {10104, "Invalid process table"},
    {10105, "Invalid network provider"},
    {10106, "Failed to init network provider"},
    {10107, "System call failure"},
    {10108, "Service was not found"},
    {10109, "Type was not found"},
    {10110, "No more resources"},
    {10112, "Operation refused"},
    {10201, "Invalid IPX address"},
    {11001, "Authoritative Answer: Host not found"},
    {11002, "Non-Authoritative: Host not found, or server fail"},
    {11004, "Valid name, no data record of requested type"},
};

const char* HttpText(int code) {
  static const char* const kTexts[] = {
      "Invalid URL.",                                                                              // 12289
      "Invalid URL: empty",                                                                        // 12290
      "Invalid URL: server missed",                                                                // 12291
      "Invalid URL: bad port",                                                                     // 12292
      "Bad HTTP response.",                                                                        // 12293
      "Proxy server requires authorization.",                                                      // 12294
      "HTTP server requires authorization.",                                                       // 12295
      "Proxy authorization: Invalid proxy responce. Proxy-Authenticate field is missed.",          // 12296
      "Web server authorization: Invalid web-server responce. WWW-Authenticate field is missed.",  // 12297
      "Proxy authorization: No supported authorization methods found.",                            // 12298
      "Web server authorization: No supported authorization methods found.",                       // 12299
      "Bad HTTP request.",                                                                         // 12300
  };
  // The array is indexed by distance from 12289, so its order must follow the codes: 12293 gives
  // index 4, "Bad HTTP response.". A text added at the end needs the upper bound raised as well.
  if (code >= 12289 && code <= 12300) return kTexts[code - 12289];
  return "No message available.";
}

}  // namespace

const char* WinsockErrorText(int code) {
  // Built once, on the first call; C++ makes other threads wait until that is done. The pointers
  // handed out refer to string literals and stay valid for the whole run. emplace keeps the first
  // entry should a code be listed twice.
  static const std::unordered_map<int, const char*> table = [] {
    std::unordered_map<int, const char*> m;
    for (const CodeText& t : kWinsockTexts) m.emplace(t.code, t.text);
    return m;
  }();
  auto it = table.find(code);
  // Null tells the callers that the code is unknown, so that they can go on to their own fallback.
  return it == table.end() ? nullptr : it->second;
}

// eai is a getaddrinfo result. err matters only for EAI_SYSTEM, where the real cause is in errno;
// the caller must have saved it before another call could change it.
int WinsockFromResolverError(int eai, int err) {
  switch (eai) {
    case EAI_NONAME:
      return 11001;
    case EAI_AGAIN:
      return 11002;
    case EAI_FAIL:
      return 11003;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
      return 11004;
    case EAI_FAMILY:
      return 10047;
    case EAI_SERVICE:
      return 10109;
    case EAI_MEMORY:
      return 10055;
    case EAI_SYSTEM:
      return static_cast<int>(bastrel::WinsockFromErrno(err));
    default:
      // An unlisted resolver code is treated like EAI_FAIL, so the result always has a text in the
      // table.
      return 11003;
  }
}

ESocket::ESocket(int code, const char* text)
    : std_error::Error(static_cast<unsigned int>(code), std_error::SEVERITY_ERROR) {
  // With a null text message_ stays empty, which is the sign for MessageOrDefault to look the text
  // up by code. An empty string has the same effect.
  if (text != nullptr) message_ = text;
}

ESocket::ESocket(int code, const std::string& text)
    : std_error::Error(static_cast<unsigned int>(code), std_error::SEVERITY_ERROR) {
  message_ = text;
}

ESocket ESocket::FromErrno(int err) { return ESocket(static_cast<int>(bastrel::WinsockFromErrno(err))); }

const char* ESocket::Message() const {
  // built_ is kept apart from message_, since a text given to the constructor fills message_
  // before anything is built. The pointer returned belongs to this object and may no longer be
  // valid after AddText.
  if (!built_) {
    message_ = MessageOrDefault(kUnknownNetworkError);
    built_ = true;
  }
  return message_.c_str();
}

void ESocket::AddText(const char* text) {
  if (text == nullptr) return;
  // The message must be complete before anything is appended. Otherwise message_ would hold just
  // the addition, and MessageOrDefault would take that for the whole text. With code 10060 and "
  // (host)" the result is "Connection timed out (host)".
  Message();
  message_ += text;
}

std::string ESocket::MessageOrDefault(const char* defaultText) const {
  if (!message_.empty()) return message_;
  if (const char* text = WinsockErrorText(static_cast<int>(code_))) return text;
  // A std::string must not be made from a null pointer, so null becomes an empty text.
  return defaultText != nullptr ? defaultText : "";
}

EProto::EProto(int code, const char* text) : ESocket(code, text) {}

EProto::EProto(int code, const std::string& text) : ESocket(code, text) {}

std::string EProto::MessageOrDefault(const char* /*defaultText*/) const {
  if (!message_.empty()) return message_;
  const int code = static_cast<int>(code_);
  // The table has to be asked before the ranges: its codes, 10004 to 11004, lie inside the FTP
  // range, and 10060 would otherwise read "(FTP) No message available.".
  if (const char* text = WinsockErrorText(code)) return text;
  if (code == 0) return "No message available";
  // Codes 2 to 4096 give the bare prefix "(TCP) " with nothing after it.
  if (code >= 1 && code <= 4096) return std::string("(TCP) ") + (code == 1 ? "Invalid TCP address" : "");
  if (code >= 4097 && code <= 12288)
    return std::string("(FTP) ") + (code == 4097 ? "Path doesn't exist on server" : "No message available.");
  // The range is wider than the list of HTTP texts: 12301 to 16384 come out as "(HTTP) No message
  // available.".
  if (code >= 12289 && code <= 16384) return std::string("(HTTP) ") + HttpText(code);
  // 16385 and up; codes above INT_MAX read as negative and land here too.
  return std::string("(SMTP) ") + (code == 16385 ? "Bad e-mail address." : "No message available.");
}
