// A stand-in for the wizard library: every entry point answers that it
// changed something. Built a second time without one entry point, and
// saying that it has no Add New Alerts wizard.
class GlobalManager;
class QWidget;

extern "C" {
__attribute__((visibility("default"))) bool ShowCheckWizard(QWidget*, GlobalManager* manager) {
  return manager != nullptr;
}
__attribute__((visibility("default"))) bool ShowPropWizard(QWidget*, GlobalManager* manager) {
  return manager != nullptr;
}
__attribute__((visibility("default"))) bool ShowAddAlertWizard(QWidget*, GlobalManager* manager) {
  return manager != nullptr;
}
#ifdef WIZARD_STUB_PARTIAL
__attribute__((visibility("default"))) bool FennickHasWizard(int entry) { return entry != 2; }
#else
__attribute__((visibility("default"))) bool ShowRemoveAlertWizard(QWidget*, GlobalManager* manager) {
  return manager != nullptr;
}
#endif
}
