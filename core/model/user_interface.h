// The seam between the item model and a user interface. The model and the
// engine link no GUI library: where they would open a dialog, a message box
// or a file dialog they call the services installed here. The desktop monitor
// installs its implementation at start-up; the service installs none, and then
// every call is logged and answered as "cancel" or "no".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/model/object_types.h"
#include "system/aptr.h"

class AlertManager;
class IAlertItem;
class IProtoItem;

// What a check's property sheet is opened with.
struct CheckPropertiesRequest {
  IProtoItem* item = nullptr;
  void* parent = nullptr;  // the parent window, opaque to the model
  std::string caption;     // the item's path
  bool newItem = false;
  bool hostFlag = false;
  // The ping check's Settings page even where it offers no choice.
  bool pingSettings = false;
  ObjectState stateAtOpen = stStopped;  // the check's state when the sheet opened
};

// What the sheet hands back.
struct CheckPropertiesResult {
  bool ok = false;           // closed with OK
  bool testChanged = false;  // the host page changed what the check tests
  // The alerts page's copy of the alert list, taken over by the check after
  // OK; null keeps the check's list.
  std::shared_ptr<AlertManager> alerts;
};

// Buttons a message box answers with.
enum MessageBoxResult : int { mbOk = 1, mbCancel = 2, mbYes = 6, mbNo = 7 };
// Message box styles.
enum MessageBoxType : unsigned {
  mbTypeOk = 0x0,
  mbTypeOkCancel = 0x1,
  mbTypeYesNo = 0x4,
  mbIconError = 0x10,
  mbIconQuestion = 0x20,
  mbIconWarning = 0x30
};

class IUiServices {
 public:
  virtual ~IUiServices() = default;
  // Runs the check's property sheet modally on the GUI thread. Every page
  // edits a private copy of the check's settings; the check changes once, in
  // one step under its lock, only when the sheet ends with OK.
  virtual CheckPropertiesResult EditCheckProperties(const CheckPropertiesRequest& request) = 0;
  // A modal message box; returns the button pressed.
  virtual int MessageBox(void* parent, const std::string& text, const std::string& caption, unsigned type) = 0;
  // An open or save file dialog. filter is "Text|pattern|...||"; path holds
  // the proposed name on entry and the chosen one on a true return.
  virtual bool QueryFileName(void* parent, bool open, const std::string& filter, const std::string& defaultExtension,
                             std::string& path) = 0;
  // The alert repository's editor, run modally over repository, a working
  // copy that the editor changes in place; the model takes the copy over
  // when this returns true (OK). The default shows nothing and answers false.
  virtual bool EditAlertRepository(void* /*parent*/, AlertManager& /*repository*/) { return false; }
  // The alert selection dialog over the repository; on OK (true) selected
  // holds the chosen alerts in row order. The default answers false.
  virtual bool SelectAlerts(void* /*parent*/, const AlertManager& /*repository*/,
                            std::vector<stdl::aptr<IAlertItem>>& /*selected*/) {
    return false;
  }
  // Shows (true) or ends (false) the wait cursor around a long piece of work.
  virtual void SetWaitCursor(bool /*on*/) {}
};

// Installs the services (null removes them). The object must outlive every
// call; hosts install it once at start-up and remove it at shutdown.
void SetUiServices(IUiServices* services);
IUiServices* GetUiServices();

// The calls the model makes. Without services each logs what was asked and
// answers: not OK, mbCancel (mbNo for a yes/no box), no file.
namespace ui {
CheckPropertiesResult EditCheckProperties(const CheckPropertiesRequest& request);
int MessageBox(void* parent, const std::string& text, const std::string& caption, unsigned type);
bool QueryFileName(void* parent, bool open, const std::string& filter, const std::string& defaultExtension,
                   std::string& path);
bool EditAlertRepository(void* parent, AlertManager& repository);
bool SelectAlerts(void* parent, const AlertManager& repository, std::vector<stdl::aptr<IAlertItem>>& selected);

// The wait cursor for as long as it lives (nothing without services).
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  IUiServices* services_;
};
}  // namespace ui
