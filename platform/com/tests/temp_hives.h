// Registry hives in a temporary folder for the duration of a test.
#pragma once

#include "system/tests/temporary_hives.h"

using TempHives = bastrel_test::TemporaryHives;
