// The frame pieces: the main window's base, its menu bar and tool bars built
// from resources (resources.h), and its status bar. A chosen menu entry or
// tool bar button reaches the frame as kWmCommand (command id, 0).
#pragma once

#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <span>

#include "platform/ui/kv_menu.h"
#include "platform/ui/window_message.h"

class QLabel;

namespace kv {

// The main window's base. Its close handling: the window system's close box
// may minimise instead of closing, and minimising may hide the window (the
// program then lives on in its tray icon); a close from the program itself
// (close()) always closes, after OnClose has had its say.
class CKvFrameWnd : public QMainWindow, public MessageTarget {
  Q_OBJECT
 public:
  explicit CKvFrameWnd(QWidget* parent = nullptr);

  // The close box minimises instead of closing.
  void SetCloseBoxMinimizes(bool on) { closeBoxMinimizes_ = on; }
  bool CloseBoxMinimizes() const { return closeBoxMinimizes_; }
  // Minimising hides the window.
  void SetMinimizeToTray(bool on) { minimizeToTray_ = on; }
  bool MinimizesToTray() const { return minimizeToTray_; }
  // Shows the window (hidden or minimised) in its normal or maximised state
  // and brings it to the top.
  void ShowFromTray();
  void HideToTray() { hide(); }

  // Every menu entry and button of command id in this frame's bars.
  QList<QAction*> CommandActions(int id) const;
  void EnableCommand(int id, bool enable);
  void CheckCommand(int id, bool check);

  std::int64_t OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) override;

 protected:
  // A command from a menu or a tool bar; true when handled.
  virtual bool OnCommand(int id);
  // The frame is about to close (not for a close box that minimises); false
  // keeps it open.
  virtual bool OnClose();

  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  bool closeBoxMinimizes_ = false;
  bool minimizeToTray_ = false;
};

class CKvMenuBar : public QMenuBar {
  Q_OBJECT
 public:
  explicit CKvMenuBar(QWidget* parent = nullptr);

  // Builds the bar from menu resource id: its depth-0 popups are the bar's
  // menus. False, and nothing changed, when there is no such resource.
  bool LoadMenu(int id);
  // The menu behind the bar: its popups are the bar's menus.
  CKvMenu* GetMenu() const { return menu_; }
  // The entries take their pictures from tool bar resource id.
  bool AddToolbar(int id);
  void SetIconSize(int width, int height);

 private:
  CKvMenu* menu_;
};

// Button styles: the kind in the low word, the state in the high word.
enum ToolBarButtonStyle : unsigned {
  kTbbsButton = 0x0,
  kTbbsSeparator = 0x1,
  kTbbsCheckBox = 0x2,
  kTbbsGroup = 0x4,
  kTbbsDropDown = 0x8,
  kTbbsChecked = 0x10000,
  kTbbsDisabled = 0x40000,
  kTbbsHidden = 0x80000,
};

// Extended styles of the bar.
enum ToolBarExStyle : unsigned {
  kTbStyleExDrawDdArrows = 0x1,  // a drop-down button has a separate arrow
};

class CKvToolBar : public QToolBar {
  Q_OBJECT
 public:
  explicit CKvToolBar(QWidget* parent = nullptr);

  // Fills the bar from tool bar resource id; false, and nothing changed,
  // when there is no such resource.
  bool LoadToolBar(int id);
  // Answers the styles before.
  unsigned SetExtendedStyle(unsigned exStyle);
  unsigned GetExtendedStyle() const { return exStyle_; }
  // The index of command id's button (separators count); -1 when none.
  int CommandToIndex(int id) const;
  int GetItemID(int index) const;
  // -1u for an index out of range.
  unsigned GetButtonStyle(int index) const;
  // A separator stays a separator.
  void SetButtonStyle(int index, unsigned style);
  // The menu of a drop-down button.
  void SetButtonMenu(int index, QMenu* menu);
  CKvToolBar& GetToolBarCtrl() { return *this; }

 private:
  void ApplyPopupMode(int index);

  unsigned exStyle_ = 0;
};

// The status bar: panes by indicator number. 0 is the message pane (it
// takes the spare width); another number shows the string table's text for it.
class CKvStatusBar : public QStatusBar {
  Q_OBJECT
 public:
  static constexpr int kIdSeparator = 0;

  explicit CKvStatusBar(QWidget* parent = nullptr);

  void SetIndicators(std::span<const int> ids);
  int GetCount() const { return static_cast<int>(panes_.size()); }
  int CommandToIndex(int id) const;
  bool SetPaneText(int index, const QString& text);
  QString GetPaneText(int index) const;

 private:
  QList<QLabel*> panes_;
  QList<int> ids_;
};

}  // namespace kv
