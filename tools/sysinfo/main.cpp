// Prints what the system library gathers about this machine and its own
// version record.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "system/error.h"
#include "system/info.h"
#include "system/version_resource.h"

namespace {

// Prints one block per translation in the record; a record without translations gives the title
// alone.
void PrintVersion(const char* title, const bastrel::VersionResource& version) {
  std::printf("\n%s\n", title);
  const char* names[] = {"FileDescription", "FileVersion", "ProductName",   "ProductVersion",
                         "InternalName",    "CompanyName", "LegalCopyright"};
  for (int t = 0; t < version.GetTranslationCount(); ++t) {
    std::printf("  Translation:       %04x %04x\n", version.GetTranslationLan(t), version.GetTranslationCP(t));
    for (const char* name : names) {
      const char* value = version.QueryValue(t, name);
      // The label is padded to 18 columns so that the values line up. A missing value becomes an
      // empty text, because printf must not be given a null string.
      std::printf("  %-18s %s\n", (std::string(name) + ":").c_str(), value ? value : "");
    }
    std::string v, b;
    // The line is left out if the record has no product version. With "2.1" and "7" it reads "2.1
    // Build 7"; with an empty build it is just "2.1".
    if (version.GetProductVersion(t, v, b))
      std::printf("  %-18s %s%s%s\n", "Version:", v.c_str(), b.empty() ? "" : " Build ", b.c_str());
  }
}

}  // namespace

// An Error from any of the queries ends the program with status 1 and its message on stderr; the
// lines printed before it stay.
int main() {
  try {
    bastrel::Info info;
    std::string name;
    // A missing computer name is not fatal: a placeholder is printed and the rest follows.
    if (!bastrel::Info::GetComputerNameA(name)) name = "(unknown)";
    std::printf("Computer name:      %s\n", name.c_str());
    std::printf("System:             %s\n", info.GetSystemDescription().c_str());
    std::printf("Processor:          %s\n", info.GetProcessorDescription().c_str());
    std::printf("Processors:         %" PRIu32 "\n", info.GetNumberOfProcessors());
    std::printf("Page size:          %" PRIu32 " bytes\n", info.GetPageSize());
    std::printf("Physical memory:    %" PRIu64 " KB RAM\n", info.GetPhysicalMemoryAvailable());

    PrintVersion("Bastrel", bastrel::VersionResource(bastrel::BastrelModule()));
    PrintVersion("This program", bastrel::VersionResource());
    return 0;
  } catch (const std_error::Error& e) {
    std::fprintf(stderr, "corvane-sysinfo: %s\n", e.Message());
    return 1;
  }
}
