// What the event-log handles stand for; inside the layer only.
#pragma once

#include <string>

#include "system/handle.h"

struct sd_journal;

namespace eventlog {

struct Writer : bastrel::KernelObject {
  ~Writer() override;
  int fd = -1;
  std::string source;
  std::string computer;
};

struct Reader : bastrel::KernelObject {
  ~Reader() override;
  sd_journal* journal = nullptr;
  std::string log;       // canonical name
  uint32_t ordinal = 0;  // numbers records whose cursor has none
};

Writer* AsWriter(void* handle);
Reader* AsReader(void* handle);

// Sets the last error (code and, when not empty, a text of our own); false.
bool FailWith(uint32_t code, const std::string& text);
// True, with the last error set, when the server is another computer.
bool RefuseRemote(const char* server);

}  // namespace eventlog
