/*
 * Checks the id set through its byte record, its listener and its assignment, then two functions
 * that turn codes into text. Ids go in through Insert or add, Save turns them into bytes through
 * an Archive, and Load replaces the content from such bytes. A Recorder attached as listener keeps
 * the order of notices, which the tests compare as whole lists. A record that cannot be read in
 * full must throw and leave the set as it was.
 */
#include "core/model/id_collection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/archive.h"
#include "core/model/status_texts.h"

namespace {

using _data::Archive;
using _data::ArchiveException;
using Bytes = std::vector<uint8_t>;

class Recorder : public _data::ICollectionEventListener {
 public:
  void OnAdd(uint32_t, uint32_t id) override { log.push_back("add " + std::to_string(id)); }
  bool OnBeforeDelete(uint32_t, uint32_t id) override {
    log.push_back("before " + std::to_string(id));
    return true;
  }
  void OnAfterDelete(uint32_t, uint32_t id) override {
    // The cast prints 0xFFFFFFFF as -1, the id the tests expect when a whole set is emptied.
    log.push_back("after " + std::to_string(static_cast<int32_t>(id)));
  }
  std::vector<std::string> log;
};

Bytes Save(const id_collection& ids) {
  Archive archive;
  ids.Save(archive);
  return archive.Bytes();
}

TEST(IdCollectionTest, RecordIsCountThenIds) {
  id_collection ids;
  EXPECT_EQ(Save(ids), (Bytes{0, 0, 0, 0}));
  ids.Insert(7);
  ids.Insert(0x01020304);
  ids.Insert(7);
  // The second Insert(7) adds nothing, so the count is 2. Each number takes four bytes, lowest
  // first: 0x01020304 is stored as 4, 3, 2, 1.
  EXPECT_EQ(Save(ids), (Bytes{2, 0, 0, 0, 7, 0, 0, 0, 4, 3, 2, 1}));

  id_collection loaded;
  Archive in(Save(ids));
  loaded.Load(in);
  EXPECT_EQ(loaded.GetMap(), ids.GetMap());
  EXPECT_EQ(loaded.at(7), 7u);

  id_collection empty;
  Archive none(Bytes{0, 0, 0, 0});
  empty.Load(none);
  EXPECT_TRUE(empty.empty());
}

TEST(IdCollectionTest, LoadReplacesTheContentAndTellsTheListener) {
  // Declared before the set, so it is destroyed after the set that points to it.
  Recorder recorder;
  id_collection ids(3, &recorder);
  ids.add(1, 1);
  ids.add(2, 2);
  Archive in(Bytes{2, 0, 0, 0, 2, 0, 0, 0, 9, 0, 0, 0});
  ids.Load(in);
  EXPECT_EQ(ids.GetMap(), (std::map<uint32_t, uint32_t>{{2, 2}, {9, 9}}));
  // Id 2 is in both the old and the new content, yet it is announced as leaving and as added
  // again. One closing "after -1" covers both removals.
  EXPECT_EQ(recorder.log, (std::vector<std::string>{"before 1", "before 2", "after -1", "add 2", "add 9"}));
}

TEST(IdCollectionTest, DamagedRecordsLeaveTheSetAlone) {
  const Bytes full = {3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  for (size_t length = 0; length < full.size(); ++length) {
    SCOPED_TRACE(length);
    id_collection ids;
    ids.Insert(42);
    // Lengths 0 to 3 cut the count itself; 4 to 15 cut the three ids it promises.
    Archive in(Bytes(full.begin(), full.begin() + static_cast<long>(length)));
    EXPECT_THROW(ids.Load(in), ArchiveException);
    EXPECT_EQ(ids.size(), 1);
    EXPECT_TRUE(ids.Contains(42));
  }
  id_collection ids;
  // The count claims 4294967295 ids while only four bytes follow.
  Archive huge(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0});
  try {
    ids.Load(huge);
    FAIL();
  } catch (const ArchiveException& e) {
    EXPECT_EQ(e.GetCause(), ArchiveException::badIndex);
  }
}

TEST(IdCollectionTest, AssignmentTakesIdsOwnerAndListener) {
  Recorder mine, theirs;
  id_collection target(1, &mine);
  target.Insert(5);
  id_collection source(2, &theirs);
  source.add(6, 6);
  target = source;
  // The old listener hears 5 leave but not 6 arrive, as "add 6" is absent here.
  EXPECT_EQ(mine.log, (std::vector<std::string>{"add 5", "before 5", "after -1"}));
  EXPECT_EQ(target.GetOwner(), 2u);
  EXPECT_EQ(target.GetListener(), &theirs);
  EXPECT_TRUE(target.Contains(6));
  EXPECT_FALSE(target.Contains(5));
}

TEST(StatusTextTest, StatusAndSearchTypeTexts) {
  const struct {
    int status;
    const char* text;
  } statuses[] = {{0, "Not checked"}, {1, "Checking"}, {2, "OK"}, {3, "Error"}, {4, "Alerting"}, {5, "Alerting"}};
  for (const auto& c : statuses) EXPECT_STREQ(Status2String(static_cast<ObjectStatus>(c.status)), c.text);
  // Values on either side of the range give a null pointer, so a caller must test the result
  // before using it as text.
  EXPECT_EQ(Status2String(static_cast<ObjectStatus>(6)), nullptr);
  EXPECT_EQ(Status2String(static_cast<ObjectStatus>(-1)), nullptr);

  EXPECT_STREQ(SearchType2String(1), "Any phrase");
  EXPECT_STREQ(SearchType2String(2), "Regular expression");
  EXPECT_STREQ(SearchType2String(0), "All phrases");
  EXPECT_STREQ(SearchType2String(3), "All phrases");
}

}  // namespace
