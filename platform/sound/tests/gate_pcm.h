// Control of the test device in gate_pcm.c.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Closes the gate and forgets that a stream started.
void gate_pcm_reset(void);
// Opens the gate: the device takes samples from now on.
void gate_pcm_open(void);
// While the gate is closed: lets the device take this many more frames.
void gate_pcm_give(long frames);
// The next look at a running stream reports that it ran empty.
void gate_pcm_underrun_once(void);
// Nonzero once a stream on the device has started.
int gate_pcm_started(void);
// The bytes the device has taken since the last reset.
size_t gate_pcm_recorded(const unsigned char** data);

#ifdef __cplusplus
}
#endif
