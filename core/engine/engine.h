// Start-up and shutdown of the check engine.
#pragma once

// Installs the engine's worker thread as the item model's thread factory, so
// that checks started in active mode run, and each check type's test and
// each alert type's action in the model's type tables. Each host calls it
// once at start-up, before it loads a data file or leaves passive mode;
// further calls change nothing. Without it an active start fails with "The
// check engine is not available", and so does a test or an alert run.
//
// At shutdown a host calls SafeThread::SignalTerminate (safe_thread.h)
// before GlobalManager::ContinueTerminate: every worker is then asked to
// stop at once, and the one-by-one stops that follow find them ending.
void InitEngine();
