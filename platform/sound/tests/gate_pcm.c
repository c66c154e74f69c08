/* A playback device for tests, loaded by ALSA as "type corvane_gate". It
 * takes samples only as the test allows: none while the gate is closed (so a
 * test can hold a sound in mid-play), a period whenever ALSA asks where it
 * stands while the gate is open, and no more than the frames the test has
 * given while it is closed (so the writer finds the device full and has to
 * wait, as on a real device). It keeps the bytes it took, can report an
 * underrun once, and accepts U8 and S16_LE only, to show a device refusing a
 * format. The test links this library too and drives it through the
 * functions in gate_pcm.h; ALSA's dlopen of the same file finds the same copy. */
#define _GNU_SOURCE /* pipe2 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "gate_pcm.h"

typedef struct {
  snd_pcm_ioplug_t io;
  int fds[2]; /* readable end is the device's poll descriptor */
} gate_t;

static atomic_int g_open;
static atomic_int g_started;
static atomic_long g_credit;
static atomic_int g_underrun;
/* Write end of the open device's pipe; the lock keeps a test thread's write
 * off a descriptor that the closing device gives back. */
static pthread_mutex_t g_wake_lock = PTHREAD_MUTEX_INITIALIZER;
static int g_wake = -1;

static void wake(void) {
  pthread_mutex_lock(&g_wake_lock);
  if (g_wake >= 0) {
    char c = 1;
    (void)!write(g_wake, &c, 1);
  }
  pthread_mutex_unlock(&g_wake_lock);
}

/* What the device took, in order; touched only by the playing thread and by
 * the test after that thread has ended. */
static unsigned char* g_recorded;
static size_t g_recorded_size;
static size_t g_recorded_capacity;

void gate_pcm_reset(void) {
  atomic_store(&g_open, 0);
  atomic_store(&g_started, 0);
  atomic_store(&g_credit, 0);
  atomic_store(&g_underrun, 0);
  g_recorded_size = 0;
}

size_t gate_pcm_recorded(const unsigned char** data) {
  *data = g_recorded;
  return g_recorded_size;
}

void gate_pcm_open(void) {
  atomic_store(&g_open, 1);
  wake(); /* readable for good: the device has room from now on */
}

void gate_pcm_give(long frames) {
  atomic_fetch_add(&g_credit, frames);
  wake();
}

void gate_pcm_underrun_once(void) { atomic_store(&g_underrun, 1); }

int gate_pcm_started(void) { return atomic_load(&g_started); }

static int gate_start(snd_pcm_ioplug_t* io) {
  (void)io;
  atomic_store(&g_started, 1);
  return 0;
}

static int gate_stop(snd_pcm_ioplug_t* io) {
  (void)io;
  return 0;
}

static snd_pcm_sframes_t gate_pointer(snd_pcm_ioplug_t* io) {
  if (io->state == SND_PCM_STATE_RUNNING && atomic_exchange(&g_underrun, 0)) return -EPIPE;
  snd_pcm_uframes_t pending = io->appl_ptr - io->hw_ptr;
  /* At most a period per call: a whole buffer would look like no move at all. */
  snd_pcm_uframes_t take = pending < io->period_size ? pending : io->period_size;
  if (!atomic_load(&g_open)) {
    long credit = atomic_load(&g_credit);
    if ((long)take > credit) take = credit > 0 ? (snd_pcm_uframes_t)credit : 0;
    atomic_fetch_sub(&g_credit, (long)take);
  }
  return (snd_pcm_sframes_t)((io->hw_ptr + take) % io->buffer_size);
}

/* While the gate is closed the pipe says only that frames were given since
 * the last wait, so a writer that finds the device full sleeps until then. */
static int gate_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents) {
  gate_t* gate = io->private_data;
  (void)nfds;
  if (!atomic_load(&g_open)) {
    char buf[64];
    while (read(gate->fds[0], buf, sizeof buf) > 0) {
    }
  }
  *revents = (pfd[0].revents & POLLIN) ? POLLOUT : 0;
  return 0;
}

static snd_pcm_sframes_t gate_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                       snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  (void)io;
  /* Interleaved: the frames lie one after the other from the first area. */
  size_t frame = areas[0].step / 8;
  const unsigned char* from = (const unsigned char*)areas[0].addr + areas[0].first / 8 + offset * frame;
  size_t bytes = size * frame;
  if (g_recorded_size + bytes > g_recorded_capacity) {
    size_t capacity = (g_recorded_size + bytes) * 2;
    unsigned char* grown = realloc(g_recorded, capacity);
    if (grown == NULL) return -ENOMEM;
    g_recorded = grown;
    g_recorded_capacity = capacity;
  }
  memcpy(g_recorded + g_recorded_size, from, bytes);
  g_recorded_size += bytes;
  return (snd_pcm_sframes_t)size;
}

static int gate_close(snd_pcm_ioplug_t* io) {
  gate_t* gate = io->private_data;
  pthread_mutex_lock(&g_wake_lock);
  g_wake = -1;
  close(gate->fds[0]);
  close(gate->fds[1]);
  pthread_mutex_unlock(&g_wake_lock);
  free(gate);
  return 0;
}

static const snd_pcm_ioplug_callback_t gate_callbacks = {
    .start = gate_start,
    .stop = gate_stop,
    .pointer = gate_pointer,
    .transfer = gate_transfer,
    .close = gate_close,
    .poll_revents = gate_poll_revents,
};

SND_PCM_PLUGIN_DEFINE_FUNC(corvane_gate) {
  (void)root;
  (void)conf;
  if (stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;
  gate_t* gate = calloc(1, sizeof *gate);
  if (gate == NULL) return -ENOMEM;
  if (pipe2(gate->fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    free(gate);
    return -errno;
  }
  gate->io.version = SND_PCM_IOPLUG_VERSION;
  gate->io.name = "corvane gate";
  gate->io.callback = &gate_callbacks;
  gate->io.private_data = gate;
  gate->io.poll_fd = gate->fds[0];
  gate->io.poll_events = POLLIN;
  int err = snd_pcm_ioplug_create(&gate->io, name, stream, mode);
  if (err < 0) {
    close(gate->fds[0]);
    close(gate->fds[1]);
    free(gate);
    return err;
  }
  static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  static const unsigned int formats[] = {SND_PCM_FORMAT_U8, SND_PCM_FORMAT_S16_LE};
  snd_pcm_ioplug_set_param_list(&gate->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
  snd_pcm_ioplug_set_param_list(&gate->io, SND_PCM_IOPLUG_HW_FORMAT, 2, formats);
  snd_pcm_ioplug_set_param_minmax(&gate->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 8);
  snd_pcm_ioplug_set_param_minmax(&gate->io, SND_PCM_IOPLUG_HW_RATE, 1000, 192000);
  snd_pcm_ioplug_set_param_minmax(&gate->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20);
  snd_pcm_ioplug_set_param_minmax(&gate->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
  pthread_mutex_lock(&g_wake_lock);
  g_wake = gate->fds[1];
  pthread_mutex_unlock(&g_wake_lock);
  if (atomic_load(&g_open)) wake();
  *pcmp = gate->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(corvane_gate);
