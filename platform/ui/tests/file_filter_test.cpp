#include "platform/ui/file_filter.h"

#include <gtest/gtest.h>

namespace file_filter_test {

TEST(FileFilter, ClassicStringsBecomeQtFilters) {
  struct Case {
    const char* classic;
    const char* qt;
  } cases[] = {
      {"Corvane Data Files (*.kvd)|*.kvd||", "Corvane Data Files (*.kvd)"},
      {"Text files (*.txt)|*.txt|All files (*.*)|*.*||", "Text files (*.txt);;All files (*)"},
      {"Varnock Alert Repository (*.rpa)|*.rpa||", "Varnock Alert Repository (*.rpa)"},
      // Several patterns; a label that shows none gets them.
      {"Scripts|*.js;*.lua|", "Scripts (*.js *.lua)"},
      // No terminator, a pair without patterns, a label left empty.
      {"Empty||ignored|*.x", ""},
      {"Nothing|   |Logs|*.log", "Logs (*.log)"},
      {"|*.csv", "*.csv (*.csv)"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(QString(c.qt), kv::QtFilterString(c.classic)) << c.classic;
}

}  // namespace file_filter_test
