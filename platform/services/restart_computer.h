// Restarting a computer: through logind, on this computer only.
#pragma once

#include <cstdint>
#include <string>

namespace services {

// Restarts the computer. With a time-out of 0 at once: forcibly (logind's
// Reboot, which a root caller runs whatever inhibits it), or, when not
// forcible, only if no program inhibits it (RebootWithFlags with the
// inhibitor check; a logind without it gets Reboot). With a time-out, a
// restart scheduled that many seconds ahead (ScheduleShutdown), which shows
// the message to logged-in users as it comes near; "forcible" has no
// counterpart there. A non-empty message is set as the wall message first
// (its failure does not stop the restart).
//
// Another computer (a name that bastrel::IsLocalComputer does not take for this one)
// fails with error 50 and a text that says so. Failures throw
// bastrel::SystemError: 1314 when the caller may not restart the computer,
// 1722 when logind does not answer.
void RestartComputer(const std::string& computer, const std::string& message, uint32_t timeoutSeconds, bool forcible);

}  // namespace services
