/*
 * Reads data files on a thread of its own and reports each result through the loaded signal on the
 * owner's thread. Load leaves a path in pending_ and wakes Run, which takes it, reads without
 * holding the lock and posts the result. One slot is enough, since a newer request replaces the
 * waiting one. generation_ rises with each Load or Cancel and so marks older results as stale.
 */
#include "monitor/dialogs/preview/preview_loader.h"

#include <QMetaObject>
#include <QPointer>
#include <exception>

#include "core/model/global_manager.h"
#include "system/error.h"

namespace monitor {

PreviewLoader::PreviewLoader(QObject* parent) : QObject(parent) {
  worker_ = std::thread([this] { Run(); });
}

PreviewLoader::~PreviewLoader() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
    pending_.reset();
  }
  wake_.notify_all();
  // A read under way is not interrupted, so this waits until it ends.
  worker_.join();
}

void PreviewLoader::Load(const QString& path) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    pending_ = path;
    ++generation_;
  }
  wake_.notify_all();
}

void PreviewLoader::Cancel() {
  std::lock_guard<std::mutex> guard(lock_);
  pending_.reset();
  ++generation_;
}

bool PreviewLoader::IsBusy() const {
  std::lock_guard<std::mutex> guard(lock_);
  return reading_ || pending_.has_value();
}

PreviewResult PreviewLoader::Read(const QString& path) {
  PreviewResult result;
  result.path = path;
  auto manager = std::make_shared<GlobalManager>(true, false);
  // Passive before anything is read: no check of the file ever starts.
  manager->SetPassiveMode(true);
  try {
    result.comment = manager->LoadDataFile(path.toStdString());
    // The manager is handed over only after a complete load; on an exception the result carries
    // just the error text.
    result.manager = std::move(manager);
  } catch (const std_error::Error& error) {
    result.error = QString::fromUtf8(error.Message());
  } catch (const std::exception& error) {
    result.error = QString::fromUtf8(error.what());
  }
  if (!result.manager && result.error.isEmpty()) result.error = QStringLiteral("The file could not be read.");
  return result;
}

void PreviewLoader::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return stop_ || pending_.has_value(); });
    if (stop_) return;
    const QString path = *pending_;
    pending_.reset();
    const unsigned generation = generation_;
    reading_ = true;
    guard.unlock();
    PreviewResult result = Read(path);
    guard.lock();
    reading_ = false;
    // If Load asks for B while A, taken as generation 5, is being read, the count is 6 by now: A's
    // result is dropped and the loop goes on to B.
    if (stop_) return;
    // Only the newest request is shown; the owner's thread gets it.
    if (generation != generation_) continue;
    QMetaObject::invokeMethod(
        this,
        [this, result = std::move(result), generation] {
          {
            std::lock_guard<std::mutex> check(lock_);
            // A Load or Cancel may have come while the call was queued, hence the second check.
            // The lock is released before the signal, so a slot can call Load without blocking
            // itself.
            if (generation != generation_) return;
          }
          emit loaded(result);
        },
        Qt::QueuedConnection);
  }
}

}  // namespace monitor
