// The search of the find window, on a worker thread: the checks below a
// group (and its subgroups when asked) that meet a list of conditions. Hits
// come back in batches on the owner's thread while the walk goes on, so the
// first of them show at once and the window never waits for the last. The
// manager is read the way its filters read it: a child list at a time,
// never holding its container lock across the walk.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/model/filter_item.h"

class GlobalManager;

namespace monitor {

class FindSearch : public QObject {
  Q_OBJECT

 public:
  explicit FindSearch(GlobalManager& manager, QObject* parent = nullptr);
  // Stops a search under way and waits for it.
  ~FindSearch() override;

  // Stops any search under way, then starts this one.
  void Start(uint32_t group, bool recursive, const FilterConditions& conditions);
  // Stops the search under way; nothing more is reported of it.
  void Cancel();
  bool IsRunning() const { return running_; }

  // The whole walk on the calling thread; batch gets the hits as they come.
  static void Walk(GlobalManager& manager, uint32_t group, bool recursive, const FilterConditions& conditions,
                   const std::atomic<bool>& stop, const std::function<void(std::vector<uint32_t>&&)>& batch);

 signals:
  // Hits in the order of the tree.
  void found(const std::vector<uint32_t>& ids);
  // The search ran to its end (not after Cancel).
  void finished();

 private:
  GlobalManager& manager_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  // Counts the searches: what an older one sends is dropped.
  std::atomic<unsigned> generation_{0};
  bool running_ = false;
};

}  // namespace monitor
