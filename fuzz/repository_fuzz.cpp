// Feeds arbitrary bytes to the alert repository loader (".rpa": one alert
// list and nothing else). A list the loader takes must save to bytes that
// load back to the same bytes; a refused one leaves the list as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/model/alert_manager.h"
#include "core/model/archive.h"
#include "core/model/xml_saver.h"
#include "private_hives.h"
#include "system/error.h"

namespace {

std::vector<uint8_t> SaveAll(const AlertManager& list) {
  _data::Archive archive;
  list.Save(archive);
  return archive.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UsePrivateHives();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AlertManager repository(nullptr);
  repository.Add(atSyslog);
  const std::vector<uint8_t> before = SaveAll(repository);
  _data::Archive archive(data, size);
  try {
    repository.Load(archive);
  } catch (const std_error::Error&) {
    if (SaveAll(repository) != before) __builtin_trap();
    return 0;
  }
  // What the repository editor and the exports read of each alert.
  for (const auto& alert : repository.items()) {
    (void)alert->GetCaption();
    (void)alert->GetTypeIndex();
  }
  _data::XmlSaver saver("Alerts");
  repository.SaveXML(saver);

  const std::vector<uint8_t> saved = SaveAll(repository);
  AlertManager again(nullptr);
  _data::Archive in(saved);
  again.Load(in);
  if (SaveAll(again) != saved) __builtin_trap();
  return 0;
}
