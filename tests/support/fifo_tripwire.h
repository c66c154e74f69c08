// A FIFO that counts the readers that opened it. Text taken for rich text
// makes Qt open the file an `<img src=...>` names; naming a FIFO makes that
// visible without freezing the reader for good: a thread opens the write end
// whenever a reader has the FIFO open (a non-blocking open succeeds only
// then) and closes it at once, so the reader sees an empty file.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace support_test {

class FifoTripwire {
 public:
  // Makes the FIFO in a folder of its own; both go with the object.
  FifoTripwire();
  ~FifoTripwire();
  FifoTripwire(const FifoTripwire&) = delete;
  FifoTripwire& operator=(const FifoTripwire&) = delete;

  const std::string& Path() const { return path_; }
  // How often a reader had it open (0 while nothing read it).
  int Opened() const { return opened_.load(); }
  // `<b>x</b><img src="PATH">`: markup and an image naming the FIFO.
  std::string Markup() const;

 private:
  void Watch();

  std::string dir_;
  std::string path_;
  std::atomic<int> opened_{0};
  std::atomic<bool> stop_{false};
  std::thread watcher_;
};

}  // namespace support_test
