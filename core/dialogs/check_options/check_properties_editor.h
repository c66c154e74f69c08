// The check's property sheet as the model asks for it (IUiServices::
// EditCheckProperties): the check-options dialog with the check's pages.
//
// Every page edits its own copy of the check's settings, taken from one
// staging copy of them. OK validates every page in order and shows the first
// that refuses; only when all accept, and the dialog has closed, do the pages
// write back into the staging copy, and the check takes it over in one step
// under its lock. Cancel, a refusal or a page that fails changes nothing.
#pragma once

#include "core/dialogs/check_options/check_options_dialog.h"
#include "core/model/user_interface.h"

class IProtoItem;
class CSetHostDialog;

namespace tesselui {

// The pages of a check, in order; staging is the copy the pages edit
// (it must outlive them). general receives the General page when asked.
void AddCheckPages(CCheckOptionsDialog& dialog, IProtoItem& item, _data::BaseData& staging,
                   const CheckPropertiesRequest& request, CSetHostDialog** general = nullptr);

// The pages write back into staging and the check takes staging over, under
// the check's lock. When a page fails on the way, the check keeps what it
// had: the error's text is returned and nothing is changed.
bool CommitCheckPages(DialogArray& pages, IProtoItem& item, _data::BaseData& staging, std::string* error = nullptr);

// The sheet: builds the dialog over request.item, runs it modally and, after
// OK, commits the pages. What QtUiServices is given as its editor.
CheckPropertiesResult EditCheckProperties(const CheckPropertiesRequest& request);

}  // namespace tesselui
