#include "core/engine/engine.h"

#include "core/engine/safe_thread.h"

void InitEngine() { SetCheckThreadFactory(&MakeSafeThread); }
