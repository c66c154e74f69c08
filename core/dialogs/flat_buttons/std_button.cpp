/*
 * Gives the small icon buttons their pictures. Each class keeps one picture list, built on first
 * use and shared by its buttons: SetType picks from it by index, while SetBitmap appends to it and
 * shows the new picture at once. The lists have no lock, so they belong to the GUI thread.
 */
#include "core/dialogs/flat_buttons/std_button.h"

#include "platform/ui/icons.h"

namespace tesselui {

namespace {

// The picture of each CStdButton kind, by freedesktop name (kind 14: none).
constexpr const char* kButtonIcons[CStdButton::kKinds] = {
    "document-open",        "list-add",  "list-remove",  "document-edit", "go-up",        "go-down",
    "document-properties",  "edit-find", "view-refresh", "computer",      "system-users", "folder",
    "media-playback-start", "edit-copy", nullptr,        "edit-delete",   "document-new", "help-contents",
    "edit-clear",
};

// Indexed by CStdCheckButton::ButtonType, so the order must stay check, uncheck, invert.
constexpr const char* kCheckIcons[] = {"edit-select-all", "edit-select-none", "edit-select-invert"};

void MakeStdSize(kv::CKvFlatButton* button) {
  button->setFixedSize(kStdButtonSize, kStdButtonSize);
  button->setIconSize(QSize(kStdIconSize, kStdIconSize));
}

}  // namespace

// Built on the first call rather than at program start, when no QApplication exists yet. Kind 14
// gets an empty QIcon instead of being skipped, so that index 15 is still the delete picture.
std::vector<QIcon>& CStdButton::SharedImages() {
  static std::vector<QIcon> images = [] {
    std::vector<QIcon> made;
    for (const char* name : kButtonIcons) made.push_back(name != nullptr ? kv::ThemeIcon(name) : QIcon());
    return made;
  }();
  return images;
}

const std::vector<QIcon>& CStdButton::Images() { return SharedImages(); }

CStdButton::CStdButton(QWidget* parent) : kv::CKvFlatButton(parent) {
  SharedImages();
  MakeStdSize(this);
  // A button beside a field only helps to fill it (browse, test, pick):
  // Tab goes from field to field, as the user types them one after the
  // other, and a click still takes the focus as on any button.
  setFocusPolicy(Qt::ClickFocus);
}

void CStdButton::SetType(int kind) {
  kind_ = kind;
  // A picture set earlier stays on the button; only the stored kind changes.
  if (kind == kNoIcon) return;
  const auto& images = SharedImages();
  // The bound is the list's present size, not kKinds: after the first SetBitmap call, kind 19 is
  // valid and shows that picture. A kind outside the list is stored but changes no picture.
  if (kind < 0 || kind >= static_cast<int>(images.size())) return;
  SetIcon(images[kind], QSize(kStdIconSize, kStdIconSize));
}

int CStdButton::SetBitmap(const QIcon& icon) {
  auto& images = SharedImages();
  images.push_back(icon);
  SetIcon(icon, QSize(kStdIconSize, kStdIconSize));
  return static_cast<int>(images.size()) - 1;
}

void CStdButton::focusInEvent(QFocusEvent* event) {
  kv::CKvFlatButton::focusInEvent(event);
  DisableFlatLook(false);
}

void CStdButton::focusOutEvent(QFocusEvent* event) {
  kv::CKvFlatButton::focusOutEvent(event);
  DisableFlatLook(true);
}

std::vector<QIcon>& CStdCheckButton::SharedImages() {
  static std::vector<QIcon> images = [] {
    std::vector<QIcon> made;
    for (const char* name : kCheckIcons) made.push_back(kv::ThemeIcon(name));
    return made;
  }();
  return images;
}

const std::vector<QIcon>& CStdCheckButton::Images() { return SharedImages(); }

CStdCheckButton::CStdCheckButton(QWidget* parent) : kv::CKvFlatButton(parent) {
  SharedImages();
  MakeStdSize(this);
}

void CStdCheckButton::SetType(int kind) {
  kind_ = kind;
  // Every kind but the first two inverts, and shows the invert picture.
  const int image = kind == kCheckAll || kind == kUncheckAll ? kind : kInvert;
  SetIcon(SharedImages()[image], QSize(kStdIconSize, kStdIconSize));
  if (kind == kCheckAll) {
    setToolTip("Check all items (both selected and unselected items)");
  } else if (kind == kUncheckAll) {
    setToolTip("Uncheck all items (both selected and unselected items)");
  } else {
    setToolTip("Invert items check state (both selected and unselected items)");
  }
  // No caption is set here, so the tooltip text also gives screen readers a name for the button.
  setAccessibleName(toolTip());
}

// The returned index, 3 for the first added picture, is good for Images() only: SetType turns it
// into the invert picture.
int CStdCheckButton::SetBitmap(const QIcon& icon) {
  auto& images = SharedImages();
  images.push_back(icon);
  SetIcon(icon, QSize(kStdIconSize, kStdIconSize));
  return static_cast<int>(images.size()) - 1;
}

void CStdCheckButton::focusOutEvent(QFocusEvent* event) {
  kv::CKvFlatButton::focusOutEvent(event);
  DisableFlatLook(true);
}

}  // namespace tesselui
