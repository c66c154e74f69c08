#include <gtest/gtest.h>

#include <thread>

#include "system/handle.h"
#include "system/synchronized.h"

namespace {

struct Counted : bastrel::KernelObject {
  explicit Counted(int* closes) : closes_(closes) {}
  ~Counted() override { ++*closes_; }
  int* closes_;
};

}  // namespace

TEST(Handler, LastHolderClosesOnce) {
  int closes = 0;
  {
    bastrel::Handler first(new Counted(&closes));
    {
      bastrel::Handler second(first);
      bastrel::Handler third;
      third = second;
      third = third;  // self
      third = first;  // same block
    }
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(first.IsValid());
  }
  EXPECT_EQ(closes, 1);
}

namespace {
void* Pass(void* handle) { return handle; }
}  // namespace

TEST(Handler, AssignRawAndOutSlot) {
  int closes = 0;
  bastrel::Handler h(new Counted(&closes));
  h = static_cast<void*>(new Counted(&closes));
  EXPECT_EQ(closes, 1);
  auto slot = static_cast<void**>(h);  // releases the held handle, exposes an empty slot
  EXPECT_EQ(closes, 2);
  EXPECT_FALSE(h.IsValid());
  *slot = new Counted(&closes);
  EXPECT_TRUE(h);
  // Passing a holder where a handle is expected reads it, never releases it.
  void* raw = Pass(h);
  EXPECT_NE(raw, nullptr);
  EXPECT_TRUE(h.IsValid());
  h = static_cast<void*>(nullptr);
  EXPECT_EQ(closes, 3);
}

TEST(Handler, CopiesReleasedOnManyThreads) {
  int closes = 0;
  {
    bastrel::Handler h(new Counted(&closes));
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([copy = bastrel::Handler(h)]() mutable {
        for (int k = 0; k < 1000; ++k) {
          bastrel::Handler again(copy);
        }
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(closes, 0);
  }
  EXPECT_EQ(closes, 1);
}

namespace {
struct Guarded : bastrel::Synchronized {
  int value = 0;
  void Bump() {
    SingleLock lock(this);
    SingleLock again(this);  // the same thread may take it again
    ++value;
  }
};
}  // namespace

TEST(Synchronized, ReentrantAndExclusive) {
  Guarded g;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 5000; ++k) g.Bump();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(g.value, 20000);
  bastrel::Synchronized::SingleLock lock(&g, 10);
  EXPECT_TRUE(lock.IsLocked());
  lock.Unlock();
  EXPECT_FALSE(lock.IsLocked());
}
