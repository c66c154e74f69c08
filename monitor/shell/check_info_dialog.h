// A Check Info window: one check in a window of its own, with its
// statistics, its own log lines and all of its properties in three tabs. It
// follows the main window when that hides to the tray unless it is held on
// the desktop, and it refreshes whenever the check's statistics change (the
// check's worker tells it through a listener; the refresh runs on the main
// loop, at most one queued at a time).
//
// The window tells its owner (CCheckInfoWindows) that it opened (2033: check
// id, the window) and that it ended (2034: check id), and answers 2035: 0
// close now; 1 the main window was shown (lParam 1) or hidden (0); 2 whether
// it shows check lParam (it then comes to the front and answers 1).
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/model/configurator.h"
#include "platform/ui/window_message.h"

class CPropertyListCtrl;
class GlobalManager;
class IProtoItem;
class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QToolButton;

namespace tesselui {
class LoggerList;
}

namespace monitor {

// Where the windows keep their settings: the placement (the 44-byte record)
// and the column widths of the log and properties pages.
inline constexpr const char* kCheckInfoSection = "Performance View";
inline constexpr const char* kWindowPosValue = "Window Pos";
inline constexpr const char* kLogColumnWidthValue = "Log Column Width";
inline constexpr const char* kPropColumnWidthValue = "Prop Column Width";

enum CheckInfoTab : int { kTabStatistic = 0, kTabLog = 1, kTabProperties = 2 };

// Message 2035's wParam.
enum InfoWindowControl : int { kInfoClose = 0, kInfoMainShown = 1, kInfoShowsCheck = 2 };

// The control ids of the window and its statistic page (the statistic
// fields carry the ids of the properties they show).
enum CheckInfoControl : int {
  kCtrlTabs = 1068,
  kCtrlHold = 1083,
  kCtrlLocate = 1084,
  kCtrlTransparency = 1085,
  kCtrlPath = 1070,
  kCtrlType = 1071,
  kCtrlStateIcon = 1081,
  kCtrlStatusIcon = 1082,
};

inline constexpr const char* kCheckInfoCaption = "Check Info";
inline constexpr const char* kOpenFailedText =
    "Statistics window failed to open.\nNo item with specified id found in global manager.";

// The tooltip of the state icon by state.
const char* StateTip(std::int32_t state);

// The "Statistic" page: path and type of the check, its state and status
// icons, and the counters in three groups. Its geometry is worked out from
// the font, so no text is ever cut: the edits and the groups stretch to the
// right edge, and a label with its value is shown only while the value ends
// inside its group; a narrower window hides it instead.
class CStatViewStatistics : public QWidget {
  Q_OBJECT
 public:
  explicit CStatViewStatistics(QWidget* parent = nullptr);

  void Refresh(const IProtoItem& check);
  // The control of an id (a statistic property id or a CheckInfoControl);
  // null for another id.
  QWidget* Control(int id) const;
  // The label of a statistic value field; null for another id.
  QLabel* Label(int id) const;

  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Field {
    int id;
    QLabel* label;
    QLineEdit* value;
    int column;  // 0 or 1 within its group
  };
  struct Group {
    QGroupBox* box;
    std::vector<Field> fields;
  };
  QLineEdit* AddValue(QWidget* parent, int id, const char* name, const char* tip);
  void AddField(Group& group, int id, const char* label, const char* name, const char* tip, int column);
  void LayOut();
  int LineHeight() const;
  int ContentHeight() const;

  QLabel* stateIcon_ = nullptr;
  QLabel* statusIcon_ = nullptr;
  QLineEdit* path_ = nullptr;
  QLineEdit* type_ = nullptr;
  QLineEdit* startTime_ = nullptr;
  Group start_;
  Group backup_;
  Group fail_;
};

// The "Log" page: the log lines of the check (those logged before the window
// opened included), as deep as the log history setting says.
class CStatViewLog : public QWidget, public cfg::IConfiguratorEvents {
  Q_OBJECT
 public:
  CStatViewLog(std::uint32_t id, QWidget* parent = nullptr);
  ~CStatViewLog() override;

  tesselui::LoggerList& List() const { return *list_; }
  // The context menu's entries, enabled as the list stands now.
  QAction* CopyAction() const { return copy_; }
  QAction* CopyAllAction() const { return copyAll_; }
  QAction* SelectAllAction() const { return selectAll_; }
  QAction* FindAction() const { return find_; }
  void UpdateActions();

  void OnUpdateConfiguration() override;

 private:
  tesselui::LoggerList* list_;
  QAction* copy_;
  QAction* copyAll_;
  QAction* selectAll_;
  QAction* find_;
};

// The "Properties" page: the check's properties, name and value.
class CStatViewProps : public QWidget {
  Q_OBJECT
 public:
  explicit CStatViewProps(QWidget* parent = nullptr);
  ~CStatViewProps() override;

  CPropertyListCtrl& List() const { return *list_; }
  void Show(const IProtoItem& check);
  void Refresh(const IProtoItem& check);
  // "name = value\r\n" for each row (all, or the selected ones), in list
  // order.
  QString CopyText(bool all) const;
  QAction* CopyAction() const { return copy_; }

 private:
  CPropertyListCtrl* list_;
  QAction* copy_;
};

class CCheckInfoDialog : public QWidget, public kv::MessageTarget {
  Q_OBJECT
 public:
  // Opens the window of check id on tab, shown, after telling owner (2033).
  // When there is no such item: the failure message, and null.
  static CCheckInfoDialog* Open(GlobalManager& manager, std::uint32_t id, QObject* owner, QObject* mainWindow,
                                int tab = kTabStatistic);
  // Saves the placement, leaves the check's listeners, tells the owner (2034).
  ~CCheckInfoDialog() override;

  std::uint32_t ItemId() const { return id_; }
  void SetActiveTab(int index);
  int ActiveTab() const;
  // Whether the window follows the main window (not held).
  bool Follows() const { return follows_; }
  // The main window is hidden now; this window stays shown until the main
  // window is shown and hidden again.
  void KnowMainHidden() { mainVisible_ = false; }
  void SetOwner(QObject* owner) { owner_ = owner; }

  // Reads the check again: the statistics, the icons and the property values.
  void Refresh();
  // Refreshes on the next turn of the loop (once however often asked).
  void ScheduleRefresh();

  QTabWidget* Tabs() const { return tabs_; }
  CStatViewStatistics* StatisticPage() const { return statistics_; }
  CStatViewLog* LogPage() const { return log_; }
  CStatViewProps* PropertiesPage() const { return props_; }
  QToolButton* HoldButton() const { return hold_; }
  QToolButton* LocateButton() const { return locate_; }

  std::int64_t OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) override;

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  class Listener;
  CCheckInfoDialog(GlobalManager& manager, std::uint32_t id, QObject* owner, QObject* mainWindow);
  void OnHold();

  GlobalManager& manager_;
  std::uint32_t id_;
  QPointer<QObject> owner_;
  QPointer<QObject> mainWindow_;
  std::shared_ptr<Listener> listener_;
  bool follows_ = true;
  bool mainVisible_ = true;
  bool refreshQueued_ = false;
  bool closing_ = false;
  QTabWidget* tabs_ = nullptr;
  QToolButton* hold_ = nullptr;
  QToolButton* locate_ = nullptr;
  QToolButton* transparency_ = nullptr;
  CStatViewStatistics* statistics_ = nullptr;
  CStatViewLog* log_ = nullptr;
  CStatViewProps* props_ = nullptr;
};

}  // namespace monitor
