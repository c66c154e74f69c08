// ZIP archives as a file check reads them (see archive_fuzz.h).
#include "archive_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  marlock::ZipArchive archive;
  FuzzArchive(archive, data, size);
  return 0;
}
