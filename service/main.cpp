// wardel: the unattended service. Without a service option it runs in the
// foreground as the service; "--make-example FILE [PORT]" writes the
// example data file.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "service/service_app.h"
#include "system/error.h"

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "--make-example") == 0) {
    if (argc < 3 || argc > 4) {
      fprintf(stderr, "usage: %s --make-example FILE [CLOSED-PORT]\n", argv[0]);
      return kExitUsage;
    }
    const int port = argc == 4 ? atoi(argv[3]) : 1;
    try {
      MakeExampleFile(argv[2], port);
      return 0;
    } catch (const std_error::Error& error) {
      fprintf(stderr, "%s: %s\n", argv[2], error.Message());
      return kExitFailure;
    }
  }
  return RunService(argc, argv);
}
