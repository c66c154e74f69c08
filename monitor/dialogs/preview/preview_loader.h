// Reads data files for a preview on a worker thread, each into a private
// passive GlobalManager of its own: nothing read there ever runs, and the
// application's manager is never touched. One file is read at a time; a
// file asked for while another is read waits, and only the last one asked
// for is read next. The result comes back on the thread that owns the loader.
#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class GlobalManager;

namespace monitor {

struct PreviewResult {
  QString path;
  // Null when the file could not be read; error says why.
  std::shared_ptr<GlobalManager> manager;
  std::string comment;
  QString error;
};

class PreviewLoader : public QObject {
  Q_OBJECT

 public:
  explicit PreviewLoader(QObject* parent = nullptr);
  // Waits for the file being read.
  ~PreviewLoader() override;

  // Reads path on the worker; loaded() follows.
  void Load(const QString& path);
  // Forgets what was asked for: no loaded() for it.
  void Cancel();
  bool IsBusy() const;

  // The whole read, on the calling thread (the worker's body).
  static PreviewResult Read(const QString& path);

 signals:
  void loaded(const monitor::PreviewResult& result);

 private:
  void Run();

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::optional<QString> pending_;
  // Counts every request and cancel: a result of an older one is dropped.
  unsigned generation_ = 0;
  bool reading_ = false;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace monitor
