// The small pictures of a check's run state and status in the lists, drawn
// in the status colours of the exported site (green OK, red Error, amber
// alerting, grey not checked, blue checking), so that they read the same in
// a light or dark palette and need no image files.
#pragma once

#include <QIcon>

#include "core/model/object_types.h"
#include "core/model/status_texts.h"

namespace monitor {

QIcon StateIcon(ObjectState state);
// Alerting statuses carry the alert mark over the Error (on failure) or OK
// (on restore) picture; not checked and checking share the neutral one.
QIcon StatusIcon(ObjectStatus status);

}  // namespace monitor
