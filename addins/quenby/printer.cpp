/*
 * Talks IPP to a CUPS server to read one queue's state or to list the queues. QueryPrinter splits
 * the name with ParsePrinterName, connects, sends one request and hands the answer to
 * StatusFromIpp, which maps it to status bits. ListPrinters connects to the default server in the
 * same way and walks the attribute groups of a single response. Failures in both leave through
 * Fail, which records a code and text and throws; the unique_ptr deleters then release the
 * connection and the response.
 */
#include "addins/quenby/printer.h"

#include <cups/cups.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "system/last_error.h"
#include "system/system_error.h"
#include "system/text.h"

namespace quenby {

namespace {

// The count in substr is clamped to the text's length, so a text shorter than head compares
// unequal and does not throw.
bool StartsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

// The keyword without its severity suffix.
std::string_view Keyword(std::string_view reason) {
  // At most one suffix is removed: "media-jam-error" becomes "media-jam". A reason that is nothing
  // but a suffix is returned whole, so the result is empty only for an empty reason.
  for (std::string_view suffix : {"-error", "-warning", "-report"})
    if (reason.size() > suffix.size() && reason.substr(reason.size() - suffix.size()) == suffix)
      return reason.substr(0, reason.size() - suffix.size());
  return reason;
}

// The 6 is the length of "-error"; the strict comparison keeps a bare "-error" from counting as an
// error, in line with Keyword.
bool IsError(std::string_view reason) { return reason.size() > 6 && reason.substr(reason.size() - 6) == "-error"; }

// The code and text must be stored before the throw, because the exception is built without
// arguments. Being noreturn also lets the switch cases in QueryPrinter end without a break.
[[noreturn]] void Fail(uint32_t code, const std::string& text) {
  bastrel::SetLastErrorText(code, text);
  throw bastrel::SystemError();
}

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
struct IppDelete {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};

// Returning null tells CUPS to give up on authentication, so the request fails with a status
// instead of waiting for input.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

}  // namespace

// How IPP reports a queue, in the spooler's status bits:
//
//   PAUSED            state stopped, or reason paused / moving-to-paused
//   ERROR             any reason with the -error suffix
//   PAPER_JAM         media-jam
//   PAPER_OUT         media-empty, media-needed
//   PAPER_PROBLEM     input-tray-missing, media-path-*, any other media-*
//                     except media-low
//   OFFLINE           offline, shutdown, connecting-to-device, timed-out
//   BUSY, PRINTING,
//   PROCESSING        state processing
//   OUTPUT_BIN_FULL   output-area-full
//   NOT_AVAILABLE     printer-is-accepting-jobs false (cupsreject)
//   TONER_LOW         toner-low, marker-supply-low, developer-low
//   NO_TONER          toner-empty, marker-supply-empty, developer-empty
//   DOOR_OPEN         door-open, cover-open, interlock-open
//   OUT_OF_MEMORY     spool-area-full, interpreter-resource-unavailable
//   USER_INTERVENTION an -error reason a person has to clear: jams, media,
//                     toner, doors and covers, full output area
//   SERVER_UNKNOWN    a printer-state outside idle/processing/stopped
//   INITIALIZING      fuser-under-temp (the printer is warming up)
//   POWER_SAVE        power-save, sleep
//   PENDING_DELETION,
//   PAGE_PUNT         IPP has nothing like them: never set
uint32_t StatusFromIpp(int state, const std::vector<std::string>& reasons, bool accepting) {
  // Bits only accumulate, so state and reasons can add to each other in any order. State 5 with
  // "media-jam-error" on an accepting queue gives PAUSED 0x1, PAPER_JAM 0x8, ERROR 0x2 and
  // USER_INTERVENTION 0x100000, together 0x10000B.
  uint32_t status = 0;
  switch (state) {
    case kIppIdle:
      break;
    case kIppProcessing:
      status |= PRINTER_STATUS_BUSY | PRINTER_STATUS_PRINTING | PRINTER_STATUS_PROCESSING;
      break;
    case kIppStopped:
      status |= PRINTER_STATUS_PAUSED;
      break;
    // This also covers the 0 that QueryPrinter passes when the response has no printer-state.
    default:
      status |= PRINTER_STATUS_SERVER_UNKNOWN;
      break;
  }
  if (!accepting) status |= PRINTER_STATUS_NOT_AVAILABLE;

  for (const std::string& reason : reasons) {
    // Matching is done without the suffix, so a keyword gives the same bits at any severity; the
    // severity is read separately from the full reason.
    const std::string_view key = Keyword(reason);
    const bool error = IsError(reason);
    uint32_t bits = 0;
    bool needsPerson = false;
    if (key == "paused" || key == "moving-to-paused") {
      // A queue can report this while its state is idle or processing, so the bit does not depend
      // on kIppStopped.
      bits = PRINTER_STATUS_PAUSED;
    } else if (key == "media-jam") {
      bits = PRINTER_STATUS_PAPER_JAM;
      needsPerson = true;
    } else if (key == "media-empty" || key == "media-needed") {
      bits = PRINTER_STATUS_PAPER_OUT;
      needsPerson = true;
    } else if (key == "input-tray-missing" || (StartsWith(key, "media-") && key != "media-low")) {
      // The prefix test has to come after the exact jam, empty and needed matches, or it would
      // swallow them. "media-low" falls through to the end and contributes no bits of its own.
      bits = PRINTER_STATUS_PAPER_PROBLEM;
      needsPerson = true;
    } else if (key == "offline" || key == "shutdown" || key == "connecting-to-device" || key == "timed-out") {
      bits = PRINTER_STATUS_OFFLINE;
    } else if (key == "output-area-full") {
      bits = PRINTER_STATUS_OUTPUT_BIN_FULL;
      needsPerson = true;
    } else if (key == "toner-low" || key == "marker-supply-low" || key == "developer-low") {
      bits = PRINTER_STATUS_TONER_LOW;
    } else if (key == "toner-empty" || key == "marker-supply-empty" || key == "developer-empty") {
      bits = PRINTER_STATUS_NO_TONER;
      needsPerson = true;
    } else if (key == "door-open" || key == "cover-open" || key == "interlock-open") {
      bits = PRINTER_STATUS_DOOR_OPEN;
      needsPerson = true;
    } else if (key == "spool-area-full" || key == "interpreter-resource-unavailable") {
      // Not marked as needing a person: "spool-area-full-error" gives OUT_OF_MEMORY and ERROR,
      // 0x200002, without USER_INTERVENTION.
      bits = PRINTER_STATUS_OUT_OF_MEMORY;
    } else if (key == "fuser-under-temp") {
      bits = PRINTER_STATUS_INITIALIZING;
    } else if (key == "power-save" || key == "sleep") {
      bits = PRINTER_STATUS_POWER_SAVE;
    }
    status |= bits;
    // An unrecognised keyword with the -error suffix still sets ERROR, though bits is 0. Without
    // that suffix needsPerson has no effect: "media-empty-warning" yields just PAPER_OUT.
    if (error) {
      status |= PRINTER_STATUS_ERROR;
      if (needsPerson) status |= PRINTER_STATUS_USER_INTERVENTION;
    }
  }
  return status;
}

// For "\\srv:8631\laser" this gives host "srv", port 8631 and queue "laser"; plain "laser" leaves
// host empty and port 0. On false the address may be partly filled, so callers must not use it.
bool ParsePrinterName(std::string_view name, PrinterAddress& address) {
  address = PrinterAddress{};
  if (StartsWith(name, "\\\\") || StartsWith(name, "//")) {
    // The slash that opens the name must also end the server part, so "//srv\laser" is rejected
    // for want of a second '/'.
    const char separator = name[0];
    name.remove_prefix(2);
    const size_t cut = name.find(separator);
    if (cut == std::string_view::npos || cut == 0) return false;
    std::string_view server = name.substr(0, cut);
    name.remove_prefix(cut + 1);
    const size_t colon = server.rfind(':');
    // A server containing ']' is kept whole, because the colons inside a bracketed IPv6 address
    // such as "[fe80::1]" do not introduce a port.
    if (colon != std::string_view::npos && server.find(']') == std::string_view::npos) {
      const std::string digits(server.substr(colon + 1));
      char* end = nullptr;
      // strtol needs a terminated string, which a string_view does not promise, hence the copy.
      // Port 0 is refused because PrinterAddress uses it to mean the default; "srv:" fails on its
      // empty digits.
      const long port = std::strtol(digits.c_str(), &end, 10);
      if (digits.empty() || *end != '\0' || port <= 0 || port > 65535) return false;
      address.port = static_cast<int>(port);
      server = server.substr(0, colon);
    }
    // Catches a server that is only a port, such as ":631", which passes the earlier test for an
    // empty server part.
    if (server.empty()) return false;
    address.host = std::string(server);
  }
  // Queue names are plain: no separators, blanks or control characters.
  if (name.empty() || name.size() > 127) return false;
  // The unsigned type matters: as negative chars, UTF-8 bytes above 0x7F would compare below the
  // blank and be rejected. Refusing both slashes here also turns down "srv/laser" and "\\srv\a\b".
  for (const unsigned char c : name)
    if (c <= ' ' || c == 0x7F || c == '/' || c == '\\' || c == '#' || c == '?') return false;
  address.queue = std::string(name);
  return true;
}

// Every failure found here, from a bad name to a refused request, leaves as an exception, so a
// returned PrinterInfo comes from a successful response.
PrinterInfo QueryPrinter(const std::string& name) {
  PrinterAddress address;
  if (!ParsePrinterName(name, address)) Fail(ERR_INVALID_PRINTER_NAME, "The printer name is invalid.");

  // Host and port fall back separately: a named server without a port still gets the one from
  // ippPort.
  const std::string host = address.host.empty() ? cupsServer() : address.host;
  const int port = address.port ? address.port : ippPort();
  // Made unconnected (a time of 0), then connected here: a refused
  // connection then leaves its cause in the connection object.
  std::unique_ptr<http_t, HttpClose> http(
      httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1, 0, nullptr));
  if (!http) Fail(ERR_RPC_SERVER_UNAVAILABLE, bastrel::Format("The print server %s cannot be found", host.c_str()));
  // The limit is 30000 milliseconds. The error text is built while the connection object still
  // exists, since the cause is read from it.
  if (httpReconnect2(http.get(), 30000, nullptr) != 0)
    Fail(ERR_RPC_SERVER_UNAVAILABLE, bastrel::Format("The print server %s cannot be reached: %s", host.c_str(),
                                                     std::strerror(httpError(http.get()))));

  // A server that stops answering fails the check instead of holding it.
  httpSetTimeout(http.get(), 30.0, nullptr, nullptr);
  // Never ask for a password on a terminal: a check has nobody to answer.
  cupsSetPasswordCB2(NoPassword, nullptr);

  // A local socket path has no host name to put in the URI.
  const char* uriHost = host.empty() || host[0] == '/' ? "localhost" : host.c_str();
  char uri[HTTP_MAX_URI];
  // The format variant percent-encodes the queue name as needed. A result below OK, such as a URI
  // that does not fit the buffer, is reported as an invalid name.
  if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, uriHost, port, "/printers/%s",
                       address.queue.c_str()) < HTTP_URI_STATUS_OK)
    Fail(ERR_INVALID_PRINTER_NAME, "The printer name is invalid.");

  // Naming the attributes keeps the answer down to the four values read below.
  static const char* const kAttributes[] = {"printer-state", "printer-state-reasons", "printer-is-accepting-jobs",
                                            "queued-job-count"};
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kAttributes)), nullptr, kAttributes);
  // cupsDoRequest frees the request.
  std::unique_ptr<ipp_t, IppDelete> response(cupsDoRequest(http.get(), request, "/"));
  // Taken right after the request, because CUPS keeps only the status of the last operation and a
  // later call could replace it.
  const ipp_status_t status = cupsLastError();
  // Both tests are needed: a server can send a well-formed response that carries an error status.
  // IPP's success codes end at this constant, so anything above it is a failure.
  if (!response || status > IPP_STATUS_OK_EVENTS_COMPLETE) {
    const char* text = cupsLastErrorString();
    const std::string message = text && *text ? text : ippErrorString(status);
    // The code tells callers whether the name, the permission or the server is at fault; statuses
    // not listed count as a server failure.
    switch (status) {
      case IPP_STATUS_ERROR_NOT_FOUND:
      case IPP_STATUS_ERROR_BAD_REQUEST:
      case IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES:
        Fail(ERR_INVALID_PRINTER_NAME, message);
      case IPP_STATUS_ERROR_FORBIDDEN:
      case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
      case IPP_STATUS_ERROR_NOT_AUTHORIZED:
      case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
        Fail(bastrel::ERR_ACCESS_DENIED, message);
      default:
        Fail(ERR_RPC_SERVER_UNAVAILABLE, message);
    }
  }

  PrinterInfo info;
  int state = 0;
  // A missing attribute leaves state at 0, which StatusFromIpp reports as SERVER_UNKNOWN.
  if (ipp_attribute_t* a = ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM)) state = ippGetInteger(a, 0);
  std::vector<std::string> reasons;
  if (ipp_attribute_t* a = ippFindAttribute(response.get(), "printer-state-reasons", IPP_TAG_KEYWORD))
    for (int i = 0; i < ippGetCount(a); ++i)
      if (const char* reason = ippGetString(a, i, nullptr)) reasons.emplace_back(reason);
  // Defaults to true so that a server omitting the attribute does not make the queue look
  // unavailable.
  bool accepting = true;
  if (ipp_attribute_t* a = ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
    accepting = ippGetBoolean(a, 0) != 0;
  if (ipp_attribute_t* a = ippFindAttribute(response.get(), "queued-job-count", IPP_TAG_INTEGER))
    info.jobs = ippGetInteger(a, 0);
  info.status = StatusFromIpp(state, reasons, accepting);
  return info;
}

// Both kinds come from the same request to the default server; the network flag only filters the
// answer, so asking for each kind costs one full listing.
std::vector<PrinterEntry> ListPrinters(bool network) {
  const std::string host = cupsServer();
  const int port = ippPort();
  std::unique_ptr<http_t, HttpClose> http(
      httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1, 0, nullptr));
  if (!http) Fail(ERR_RPC_SERVER_UNAVAILABLE, bastrel::Format("The print server %s cannot be found", host.c_str()));
  if (httpReconnect2(http.get(), 30000, nullptr) != 0)
    Fail(ERR_RPC_SERVER_UNAVAILABLE, bastrel::Format("The print server %s cannot be reached: %s", host.c_str(),
                                                     std::strerror(httpError(http.get()))));
  httpSetTimeout(http.get(), 30.0, nullptr, nullptr);
  // Set here as well as in QueryPrinter, since either function may be the first to run.
  cupsSetPasswordCB2(NoPassword, nullptr);

  static const char* const kAttributes[] = {"printer-name", "printer-info", "printer-type"};
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kAttributes)), nullptr, kAttributes);
  std::unique_ptr<ipp_t, IppDelete> response(cupsDoRequest(http.get(), request, "/"));
  const ipp_status_t status = cupsLastError();
  std::vector<PrinterEntry> printers;
  // A server without queues answers "not found".
  if (status == IPP_STATUS_ERROR_NOT_FOUND) return printers;
  // Has to follow the "not found" test, which is an error status too but means an empty list here.
  if (!response || status > IPP_STATUS_OK_EVENTS_COMPLETE) {
    const char* text = cupsLastErrorString();
    Fail(ERR_RPC_SERVER_UNAVAILABLE, text && *text ? text : ippErrorString(status));
  }
  // One group of attributes per queue, separated by IPP_TAG_ZERO.
  PrinterEntry entry;
  int type = 0;
  // Closes the current group: keeps the entry if it has a name and is of the wanted kind, then
  // resets entry and type so that nothing carries over to the next queue. Either the remote or the
  // discovered bit makes a queue a network one.
  const auto take = [&] {
    const bool remote = (type & (CUPS_PRINTER_REMOTE | CUPS_PRINTER_DISCOVERED)) != 0;
    if (!entry.name.empty() && remote == network) printers.push_back(entry);
    entry = PrinterEntry();
    type = 0;
  };
  for (ipp_attribute_t* a = ippFirstAttribute(response.get()); a; a = ippNextAttribute(response.get())) {
    const char* name = ippGetName(a);
    if (!name) {
      take();
      continue;
    }
    const std::string_view n(name);
    // The null test guards the assignment, as building a std::string from a null pointer is
    // undefined. Attributes with other names, such as the response's charset and language, are
    // passed over.
    if (n == "printer-name" && ippGetString(a, 0, nullptr)) entry.name = ippGetString(a, 0, nullptr);
    if (n == "printer-info" && ippGetString(a, 0, nullptr)) entry.description = ippGetString(a, 0, nullptr);
    if (n == "printer-type") type = ippGetInteger(a, 0);
  }
  // No separator follows the last group, so it must be closed here. For queues A and B, the
  // separator stores A and this call stores B; with no named group it adds nothing.
  take();
  return printers;
}

}  // namespace quenby
