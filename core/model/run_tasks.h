// Work split over a few threads of the moment.
#pragma once

#include <cstddef>
#include <functional>

// Runs work(0) ... work(count - 1) on up to `threads` threads (0: one a
// usable core, at most 8), the calling one among them, and waits for them.
// When the system lets fewer threads be made, the ones there are do it
// all. The first failure stops the rest and is thrown here.
void RunTasks(size_t count, const std::function<void(size_t)>& work, unsigned threads = 0);
