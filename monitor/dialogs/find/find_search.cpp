#include "monitor/dialogs/find/find_search.h"

#include <QMetaObject>
#include <chrono>

#include "core/model/global_manager.h"

namespace monitor {

namespace {

// A batch goes out when it is this large or this old: the first hits show
// within a frame or two, and a large result costs few model updates.
constexpr std::size_t kBatchSize = 2048;
constexpr auto kBatchAge = std::chrono::milliseconds(20);

}  // namespace

FindSearch::FindSearch(GlobalManager& manager, QObject* parent) : QObject(parent), manager_(manager) {}

FindSearch::~FindSearch() { Cancel(); }

void FindSearch::Cancel() {
  ++generation_;
  stop_ = true;
  if (worker_.joinable()) worker_.join();
  stop_ = false;
  running_ = false;
}

void FindSearch::Walk(GlobalManager& manager, uint32_t group, bool recursive, const FilterConditions& conditions,
                      const std::atomic<bool>& stop, const std::function<void(std::vector<uint32_t>&&)>& batch) {
  const ItemPtr top = manager.GetItem(group);
  if (!top || !top->is_group() || top->is_filter()) return;
  std::vector<uint32_t> hits;
  auto sent = std::chrono::steady_clock::now();
  auto flush = [&] {
    if (hits.empty()) return;
    batch(std::move(hits));
    hits.clear();
    sent = std::chrono::steady_clock::now();
  };
  top->as_group()->WalkBelow([&](const ItemPtr& item, size_t) {
    if (stop) return false;
    if (item->is_filter()) return false;
    if (item->is_group()) return recursive;
    if (item->is_proto() && FilterItem::TestProto(*item, conditions)) {
      hits.push_back(item->id());
      if (hits.size() >= kBatchSize || std::chrono::steady_clock::now() - sent >= kBatchAge) flush();
    }
    return false;
  });
  if (!stop) flush();
}

void FindSearch::Start(uint32_t group, bool recursive, const FilterConditions& conditions) {
  Cancel();
  running_ = true;
  const unsigned generation = ++generation_;
  worker_ = std::thread([this, group, recursive, conditions, generation] {
    // Each batch and the end reach the owner's thread in order; one of an
    // older search is dropped there.
    auto deliver = [this, generation](auto&& emitIt) {
      QMetaObject::invokeMethod(
          this,
          [this, generation, emitIt = std::move(emitIt)] {
            if (generation == generation_) emitIt();
          },
          Qt::QueuedConnection);
    };
    Walk(manager_, group, recursive, conditions, stop_,
         [&](std::vector<uint32_t>&& ids) { deliver([this, ids = std::move(ids)] { emit found(ids); }); });
    if (stop_) return;
    deliver([this] {
      running_ = false;
      emit finished();
    });
  });
}

}  // namespace monitor
