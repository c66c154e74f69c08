// The printer check's view of a print queue: the spooler status bits that
// the check's selectors test and the number of jobs, read from a CUPS
// server over IPP.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quenby {

// Status bits as the check's selectors name them.
enum : uint32_t {
  PRINTER_STATUS_PAUSED = 0x1,
  PRINTER_STATUS_ERROR = 0x2,
  PRINTER_STATUS_PENDING_DELETION = 0x4,
  PRINTER_STATUS_PAPER_JAM = 0x8,
  PRINTER_STATUS_PAPER_OUT = 0x10,
  PRINTER_STATUS_PAPER_PROBLEM = 0x40,
  PRINTER_STATUS_OFFLINE = 0x80,
  PRINTER_STATUS_BUSY = 0x200,
  PRINTER_STATUS_PRINTING = 0x400,
  PRINTER_STATUS_OUTPUT_BIN_FULL = 0x800,
  PRINTER_STATUS_NOT_AVAILABLE = 0x1000,
  PRINTER_STATUS_PROCESSING = 0x4000,
  PRINTER_STATUS_INITIALIZING = 0x8000,
  PRINTER_STATUS_TONER_LOW = 0x20000,
  PRINTER_STATUS_NO_TONER = 0x40000,
  PRINTER_STATUS_PAGE_PUNT = 0x80000,
  PRINTER_STATUS_USER_INTERVENTION = 0x100000,
  PRINTER_STATUS_OUT_OF_MEMORY = 0x200000,
  PRINTER_STATUS_DOOR_OPEN = 0x400000,
  PRINTER_STATUS_SERVER_UNKNOWN = 0x800000,
  PRINTER_STATUS_POWER_SAVE = 0x1000000,
};

// Win32 numbers of the open failures.
enum : uint32_t {
  ERR_INVALID_PRINTER_NAME = 1801,
  ERR_RPC_SERVER_UNAVAILABLE = 1722,
};

// IPP printer-state values.
enum : int { kIppIdle = 3, kIppProcessing = 4, kIppStopped = 5 };

struct PrinterInfo {
  uint32_t status = 0;
  int32_t jobs = 0;  // queued-job-count: pending, held and processing jobs
};

// The status bits for an IPP printer-state, its printer-state-reasons
// keywords (with or without their -error/-warning/-report suffix) and
// printer-is-accepting-jobs.
uint32_t StatusFromIpp(int state, const std::vector<std::string>& reasons, bool accepting);

// Where a printer name points: "name" on the default server (CUPS_SERVER or
// cupsSetServer), or "\\server\name" and "//server/name" (server may carry
// ":port") on that server. False for an empty name or server part.
struct PrinterAddress {
  std::string host;  // empty: the default server
  int port = 0;      // 0: the default port
  std::string queue;
};
bool ParsePrinterName(std::string_view name, PrinterAddress& address);

// Asks the server for the printer's state and job count. Throws
// bastrel::SystemError: 1801 (the server's text) for a printer the server
// does not know or a malformed name, 5 when the server refuses us, 1722 when
// it cannot be reached or fails.
PrinterInfo QueryPrinter(const std::string& name);

// A queue as the printer chooser lists it.
struct PrinterEntry {
  std::string name;
  std::string description;  // printer-info
};

// The queues of the default server: the local ones, or (network) those the
// server shares from other hosts or found through DNS-SD, in the server's
// order. Throws bastrel::SystemError 1722 when the server cannot be reached
// or fails.
std::vector<PrinterEntry> ListPrinters(bool network);

}  // namespace quenby
