/*
 * Checks an id-keyed map that tells a listener about changes, a reference-counted handle and a
 * shared string. The collection tests plug in a listener that logs its calls as text and can
 * refuse deletions, then compare that log, so a missing, extra or reordered event fails a test
 * just as a wrong result does. The handle tests use an object that counts its own deletions in a
 * counter kept outside it, which stays readable once the object is gone.
 */
#include "core/model/collection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/model/shared_string.h"
#include "system/aptr.h"

namespace {

using _data::Collection;
using _data::ICollectionEventListener;

// Records every event as text; vetoes the ids in `veto`.
class Recorder : public ICollectionEventListener {
 public:
  void OnAdd(uint32_t owner, uint32_t id) override {
    log.push_back("add " + std::to_string(owner) + ":" + std::to_string(id));
  }
  bool OnBeforeDelete(uint32_t owner, uint32_t id) override {
    log.push_back("before " + std::to_string(owner) + ":" + std::to_string(id));
    return veto.count(id) == 0 && !vetoAll;
  }
  void OnAfterDelete(uint32_t owner, uint32_t id) override {
    log.push_back("after " + std::to_string(owner) + ":" + std::to_string(id));
  }
  std::vector<std::string> log;
  // Presence of the id is what vetoes; the mapped bool is not read, so even veto[2] = false would
  // refuse id 2.
  std::map<uint32_t, bool> veto;
  bool vetoAll = false;
};

TEST(CollectionTest, AccessorsAnnounceCreationButAddDoesNot) {
  Recorder recorder;
  Collection<int> c(9, &recorder);
  c.add(1, 10);
  EXPECT_TRUE(recorder.log.empty());

  c.at(2) = 20;  // absent: announced, then created
  c[2] = 21;     // present: silent
  EXPECT_EQ(recorder.log, (std::vector<std::string>{"add 9:2"}));
  EXPECT_EQ(c.size(), 2);
  // The fallback 0 turns a null from Find into a failed comparison instead of a crash.
  EXPECT_EQ(c.Find(2) != nullptr ? *c.Find(2) : 0, 21);

  const Collection<int>& view = c;
  EXPECT_EQ(view.at(1), 10);
  try {
    (void)view.at(77);
    FAIL() << "const at of an absent id must throw";
  } catch (const _data::ElementNotFound& e) {
    EXPECT_EQ(e.Id(), 77u);
    EXPECT_STREQ(e.Message(), "Internal error. No element with id 77");
  }
  EXPECT_EQ(c.size(), 2);
}

TEST(CollectionTest, RemoveAsksTheListenerEvenForAbsentIds) {
  Recorder recorder;
  Collection<int> c(3, &recorder);
  c.add(1, 1);
  c.add(2, 2);
  recorder.veto[2] = true;

  EXPECT_FALSE(c.Remove(5));  // absent: asked, no after-event
  EXPECT_FALSE(c.Remove(2));  // vetoed: kept
  EXPECT_TRUE(c.Remove(1));
  EXPECT_EQ(recorder.log, (std::vector<std::string>{"before 3:5", "before 3:2", "before 3:1", "after 3:1"}));
  EXPECT_TRUE(c.Contains(2));
  EXPECT_FALSE(c.Contains(1));
}

// The closing event carries id 4294967295, which is -1 as uint32_t, and comes once per call even
// when every entry was vetoed. Entries that do go get no after-event of their own: in the second
// pass 1 and 3 leave with just their before-events.
TEST(CollectionTest, RemoveAllKeepsVetoedEntriesAndAlwaysEndsWithMinusOne) {
  Recorder recorder;
  Collection<int> c(1, &recorder);
  for (uint32_t id : {1u, 2u, 3u}) c.add(id, static_cast<int>(id));

  recorder.vetoAll = true;
  c.RemoveAll();
  EXPECT_EQ(c.size(), 3);
  EXPECT_EQ(recorder.log.back(), "after 1:4294967295");

  recorder.log.clear();
  recorder.vetoAll = false;
  recorder.veto[2] = true;
  c.RemoveAll();
  EXPECT_EQ(recorder.log, (std::vector<std::string>{"before 1:1", "before 1:2", "before 1:3", "after 1:4294967295"}));
  ASSERT_EQ(c.size(), 1);
  EXPECT_EQ(c.at(2), 2);

  Collection<int> silent;
  silent.add(1, 1);
  silent.RemoveAll();
  EXPECT_TRUE(silent.empty());
}

TEST(CollectionTest, CopiesTakeEntriesOwnerAndListener) {
  Recorder recorder;
  Collection<int> source(42, &recorder);
  source.add(1, 1);
  Collection<int> target;
  target.add(8, 8);
  target = source;
  EXPECT_FALSE(target.Contains(8));
  target.Remove(1);  // reports to the source's listener with the source's owner
  EXPECT_EQ(recorder.log, (std::vector<std::string>{"before 42:1", "after 42:1"}));

  target = target;  // self-assignment changes nothing
  EXPECT_EQ(target.GetOwner(), 42u);

  // Built after target dropped id 1, so finding 1 here also shows that the removal left source
  // alone.
  Collection<int> copy(source);
  EXPECT_EQ(copy.GetListener(), &recorder);
  EXPECT_EQ(copy.at(1), 1);
}

TEST(CollectionTest, UpdateFromTouchesOnlySharedIdsAndPlusAddsAll) {
  Collection<int> mine, theirs, empty;
  mine.add(1, 1);
  mine.add(2, 2);
  theirs.add(2, 20);
  theirs.add(3, 30);

  // Done on a copy, because mine must still hold its own two entries for the += check below.
  Collection<int> updated = mine;
  updated.UpdateFrom(theirs);
  EXPECT_EQ(updated.GetMap(), (std::map<uint32_t, int>{{1, 1}, {2, 20}}));
  updated.UpdateFrom(empty);
  EXPECT_EQ(updated.size(), 2);
  empty.UpdateFrom(theirs);
  EXPECT_TRUE(empty.empty());

  mine += theirs;
  EXPECT_EQ(mine.GetMap(), (std::map<uint32_t, int>{{1, 1}, {2, 20}, {3, 30}}));
}

TEST(CollectionTest, ForEachSurvivesRemovalsDuringTheWalk) {
  Collection<int> c;
  for (uint32_t id = 1; id <= 6; ++id) c.add(id, static_cast<int>(id));
  std::vector<uint32_t> seen;
  // With 2 and 3 both removed in the second call, the walk goes on at 4, so 3 is missing from
  // seen. The int& must not be used after c.Remove(id), since its entry is gone.
  c.ForEach([&](uint32_t id, int&) {
    seen.push_back(id);
    c.Remove(id);              // the current entry
    if (id == 2) c.Remove(3);  // and the next one
  });
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 4, 5, 6}));
  EXPECT_TRUE(c.empty());

  Collection<int> walk;
  walk.add(5, 50);
  walk.add(6, 60);
  uint32_t id = 0;
  int value = 0;
  int steps = 0;
  // GetNextAssoc hands out the entry at pos and moves pos on, so pos turns false once the last
  // entry has been delivered: 60 still arrives in value.
  for (auto pos = walk.GetStartPosition(); pos; ++steps) walk.GetNextAssoc(pos, id, value);
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(value, 60);
}

struct Counted {
  explicit Counted(std::atomic<int>* deathCount) : deaths(deathCount) {}
  // Virtual, because a handle to Counted can be the last owner of a DerivedCounted; it also makes
  // the type polymorphic, which a dynamic cast needs.
  virtual ~Counted() { deaths->fetch_add(1); }
  std::atomic<int>* deaths;
};
struct DerivedCounted : Counted {
  using Counted::Counted;
};

TEST(AptrTest, SharedAcrossThreadsTheObjectIsDeletedExactlyOnce) {
  for (int round = 0; round < 50; ++round) {
    // Must outlive the object, whose destructor writes here from whichever thread lets go last.
    std::atomic<int> deaths{0};
    std::vector<std::thread> threads;
    {
      stdl::aptr<Counted> handle(new Counted(&deaths));
      for (int t = 0; t < 4; ++t) {
        // Each thread gets its own copy of the handle before it starts, so the object survives
        // even if handle leaves the block first. The lambda is mutable so that Release can change
        // the captured copy.
        threads.emplace_back([copy = handle]() mutable {
          for (int i = 0; i < 200; ++i) {
            stdl::aptr<Counted> more = copy;
            stdl::aptr<Counted> moved = std::move(more);
          }
          copy.Release();
          EXPECT_FALSE(copy);
        });
      }
    }
    // The last release may happen in one of these threads, so the count is final after the joins
    // and not before.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(deaths.load(), 1);
  }
}

TEST(AptrTest, AssignmentConversionAndCasts) {
  std::atomic<int> deaths{0};
  stdl::aptr<Counted> empty(static_cast<Counted*>(nullptr));
  EXPECT_FALSE(empty);
  EXPECT_EQ(empty.use_count(), 0);

  stdl::aptr<DerivedCounted> derived(new DerivedCounted(&deaths));
  stdl::aptr<Counted> base = derived;
  EXPECT_EQ(base.use_count(), 2);
  base = base;  // self-assignment
  EXPECT_EQ(base.use_count(), 2);
  auto back = stdl::dynamic_aptr_cast<DerivedCounted>(base);
  EXPECT_EQ(back.get(), derived.get());
  EXPECT_EQ(base.use_count(), 3);

  stdl::aptr<Counted> other(new Counted(&deaths));
  other = base;  // the old object goes at once
  EXPECT_EQ(deaths.load(), 1);
  // Four handles share the derived object here: derived, base, back and other. Three releases
  // leave other as sole owner, so deaths stays at 1 until the last one.
  derived.Release();
  back.Release();
  base.Release();
  EXPECT_EQ(deaths.load(), 1);
  other.Release();
  EXPECT_EQ(deaths.load(), 2);
}

TEST(SharedStringTest, NullIsEmptyAndCopiesAreIndependent) {
  stdl::SharedString none(static_cast<const char*>(nullptr));
  EXPECT_STREQ(none.c_str(), "");
  EXPECT_EQ(none.GetLength(), 0);

  stdl::SharedString a("Address");
  stdl::SharedString b = a;
  b = "Port";
  EXPECT_STREQ(a.c_str(), "Address");
  EXPECT_EQ(b.GetLength(), 4);
  a = a;
  EXPECT_EQ(a, stdl::SharedString("Address"));
}

}  // namespace
