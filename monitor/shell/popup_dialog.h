// The notification popup "Corvane : Alert": the latest failures and
// restorations of checks, newest first, with buttons to locate the check in
// the main window or to open its data. There is one; the event forwarding
// makes it on the first notable change and posts it each one (message 2028:
// check id, new status). It shows without taking the focus, counts 30
// seconds down on its Close button and hides itself, unless the user touches
// it; closing hides it and forgets its rows.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/model/configurator.h"
#include "platform/ui/window_message.h"

class QWindow;

class GlobalManager;
class QStandardItemModel;

namespace Ui {
class CheckNotifyDialog;
}

namespace monitor {

inline constexpr int kPopupCountdown = 30;
// Rows kept while the popup stays open; the oldest go first, so a popup
// left open through a long run of events does not grow without end.
inline constexpr int kPopupMaxRows = 1000;
inline constexpr const char* kPopupTimeFormat = "%d-%m-%Y %H:%M:%S";

// Whether the setting lets an event of status through: failures with "On
// Failed" or both, restorations with "On Restore" or both; other statuses
// always.
bool PopupShows(cfg::EventOption option, std::uint32_t status);

class CCheckNotifyDialog : public QDialog, public kv::MessageTarget {
  Q_OBJECT

 public:
  enum Column { kColTime, kColStatus, kColHost, kColProtocol, kColDescription, kColumnCount };

  // frame gets "locate" (2036).
  CCheckNotifyDialog(GlobalManager& manager, QObject* frame);
  ~CCheckNotifyDialog() override;

  // Message 2028 (check id, new status): the event is added when the
  // setting lets it through and the id names a check; the popup then shows.
  std::int64_t OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) override;
  bool OnEvent(std::uint32_t id, std::uint32_t status);
  void AddEvent(std::uint32_t id, const QString& address, const QString& description, const QString& checkType,
                std::uint32_t status);

  int RowCount() const;
  std::uint32_t RowId(int row) const;
  QString RowText(int row, int column) const;
  void SelectRow(int row);

  // The countdown: one tick a second while it runs.
  int Countdown() const { return count_; }
  bool IsCounting() const { return timer_.isActive(); }
  void Tick();
  void StopCountdown();

  // "&View Check Data": opens the Check Info window of the selected check.
  void ViewCheckData();
  // "&Locate Check": the main frame selects the selected check.
  void LocateCheck();

 signals:
  // The selected check's data were asked for.
  void viewCheckDataRequested(std::uint32_t id);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void reject() override;
  void accept() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // Puts the popup inside the available area of its screen, off the
  // windows the user works in as far as the room allows: where the user
  // last put it, else the bottom right corner.
  void Place();
  // A modal window opened: the popup moves off it and stays answerable (its
  // Close works); when the modal window goes the popup goes back.
  void GiveWayTo(QWindow* modal);
  void TakeTopBack();
  // Above every window, or among them (a window of ours the popup covers
  // was clicked, or a box it cannot keep clear of waits for an answer).
  void SetAbove(bool above);
  // Whether it lies over more than an edge of the modal window.
  bool CoversModal() const;
  // A click in another window of ours that the popup covers.
  void OnClickElsewhere(QWindow* window);
  void StartCountdown();
  void WriteCloseText();
  void UpdateButtons();
  std::uint32_t SelectedId() const;

  GlobalManager& manager_;
  QPointer<QObject> frame_;
  // The modal window the popup gives way to, while there is one.
  QPointer<QWindow> modal_;
  // Where the popup goes when it shows (its frame's top left), once the user
  // moved it or it gave way to a modal window; and its size before it gave
  // way (it may shrink into the room a modal window leaves).
  std::optional<QPoint> home_;
  QSize wantedSize_;
  // Where it was when a modal window made it give way: it goes back there.
  std::optional<QRect> beforeModal_;
  bool placing_ = false;
  // Watches the clicks in the program's other windows.
  QObject* clickWatch_ = nullptr;
  std::unique_ptr<Ui::CheckNotifyDialog> ui_;
  QStandardItemModel* model_;
  QTimer timer_;
  int count_ = kPopupCountdown;
  QString closeText_;
};

}  // namespace monitor
