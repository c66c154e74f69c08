// The sound alert: plays a wave file on the firing check's worker.
#include "core/engine/safe_thread.h"
#include "core/engine/type_runs.h"
#include "platform/sound/wave_player.h"
#include "system/last_error.h"
#include "system/system_error.h"

void RunPlaySoundAlert(PlaySoundAlert& alert) {
  if (!SafeThread::ShouldContinue()) throw std_error::TerminateEvent();

  // Returns when the sound has been heard, or at once when another sound is
  // playing (an error, like any sound that was not heard).
  std::string why;
  if (sound::PlayWaveFile(alert.ProcessNamedItems(alert.get_Filename4130()), &why)) return;
  // The player's own line says more than the code's system text.
  bastrel::SetLastErrorText(bastrel::GetLastError(), why);
  throw bastrel::SystemError();
}
