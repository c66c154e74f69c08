// The process list dialog over this computer's own processes.
#include "processes/dialog/list_process_dialog.h"
#include "shots.h"
#include "tests/support/temporary_hives.h"

CORVANE_SHOT(process_list) {
  // Private hives: drawing the picture leaves the machine's settings alone.
  static support_test::TemporaryHives hives;
  return std::make_unique<CListProcessDialog>(nullptr);
}
