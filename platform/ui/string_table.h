// The program's texts by number, as the windows have always looked them up.
// A property's text reads "description|name": the description is the tooltip
// of the control bound to that property and the name is the property's own.
// One table for every desktop library, so that the dialogs, the monitor and
// the wizards share a number's text.
#pragma once

#include <QString>

namespace kv {

// The text of a number; empty when the table has none.
QString LoadString(int id);
// The part before the first "|" (the whole text when there is none).
QString TooltipText(int id);
// The part after the first "|"; empty when there is none.
QString PropertyName(int id);

// Numbers the windows name.
enum StringId : int {
  kIdsCheckOptionsTitle = 1,
  kIdsPageGeneral = 2,
  kIdsPageSettings = 3,
  kIdsPageAlerts = 4,
  kIdsInvalidPort = 5,
  kIdsHostUnresolved = 7,
  kIdsHostResolved = 8,
  kIdsAccountValid = 9,
  kIdsAccountInvalid = 10,
  kIdsPageDependencies = 19,
  kIdsSelectedDependencies = 21,
  kIdsAddDependency = 22,
  kIdsDeleteDependency = 23,
  kIdsPageScheduler = 33,
  kIdsPageSecurity = 34,
  kIdsServiceName = 128,
  kIdsTipsUnreadable = 131,
  kIdsDidYouKnow = 151,
  kIdsDataFileFilter = 61446,
};

}  // namespace kv
