/*
 * Checks the property bag that data classes build on: numbers and texts kept under numeric ids,
 * with names, limits and flags. SampleData registers one property of each number kind and serves
 * most tests as the known starting state, which they compare through its saved bytes or IsEqual.
 * The archive tests fix the byte layout and show that a failed load leaves the bag as it was. The
 * rest cover registration, hooks and listeners, comparing and merging bags, display texts, and
 * bags that are shared or used by several threads.
 */
#include "core/model/base_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "core/model/archive.h"
#include "core/model/meta_property.h"

namespace {

using namespace _data;
using Bytes = std::vector<uint8_t>;

// AsString gives times in the process's time zone, so the zone is fixed to make the expected text
// the same on each machine. tzset makes the C library take the new value over.
void UseUtc() {
  setenv("TZ", "UTC", 1);
  tzset();
}

// A small data class of the kind the schema builds: one property of every
// number kind, two texts and one property that is not saved.
class SampleData : public PersistentData {
 public:
  SampleData() {
    RegisterNumber("Level", 4200, ptByte, false);
    RegisterNumber("Offset", 4201, ptShort, false);
    // "Count" is registered as limited, but its limits stay 0. SetLong below stores 0x12345678 all
    // the same, so a setter does not enforce them.
    RegisterNumber("Count", 4202, ptLong, true);
    RegisterNumber("Ratio", 4203, ptFloat, false);
    RegisterNumber("Scale", 4204, ptDouble, false);
    RegisterNumber("Started", 4205, ptTime, false);
    RegisterBool("Enabled", 4206);
    // The registration returns a reference to the new entry, through which the flag is changed.
    // This id is therefore absent from the saved bytes while it still takes part in IsEqual.
    RegisterNumber("Scratch", 4207, ptLong, false).persistent = false;
    // The third argument is either a default text, as here, or a bool that says whether the text
    // must be filled in, as in the next line.
    RegisterString("Host", 4300, "Host", -1, false);
    RegisterString("Note", 4301, false, -1, false);
    SetByte(4200, 7);
    SetShort(4201, -2);
    SetLong(4202, 0x12345678);
    SetFloat(4203, 1.5f);
    SetDouble(4204, 2.25);
    SetTime(4205, 86400);
    SetBool(4206, true);
    SetLong(4207, 99);
  }
};

Bytes Save(const PersistentData& data) {
  Archive archive;
  data.SaveProperties(archive);
  return archive.Bytes();
}

// For comparisons in which every id of the left bag counts.
const Collection<uint32_t> kNothingExcluded;

TEST(BaseDataArchiveTest, ArchiveFormIsByteExact) {
  // Each number takes 12 bytes: a 32-bit id and a slot of eight bytes, whatever its kind. Id 4200
  // is 0x1068 and so starts with 68 10. The count is 7 although eight numbers are registered,
  // because 4207 is not persistent. The record holds no kinds and no names.
  const Bytes expected = {
      7,    0,    0, 0,                                              // persistent numbers
      0x68, 0x10, 0, 0, 7,    0,    0,    0,    0,   0, 0,    0,     // 4200 byte 7
      0x69, 0x10, 0, 0, 0xFE, 0xFF, 0,    0,    0,   0, 0,    0,     // 4201 short -2
      0x6A, 0x10, 0, 0, 0x78, 0x56, 0x34, 0x12, 0,   0, 0,    0,     // 4202 long
      0x6B, 0x10, 0, 0, 0,    0,    0xC0, 0x3F, 0,   0, 0,    0,     // 4203 float 1.5
      0x6C, 0x10, 0, 0, 0,    0,    0,    0,    0,   0, 0x02, 0x40,  // 4204 double 2.25
      0x6D, 0x10, 0, 0, 0x80, 0x51, 0x01, 0,    0,   0, 0,    0,     // 4205 time 86400
      0x6E, 0x10, 0, 0, 1,    0,    0,    0,    0,   0, 0,    0,     // 4206 bool
      2,    0,    0, 0,                                              // persistent texts
      0xCC, 0x10, 0, 0, 4,    'H',  'o',  's',  't',                 // 4300
      0xCD, 0x10, 0, 0, 0,                                           // 4301 empty
  };
  EXPECT_EQ(Save(SampleData()), expected);

  // A narrower store clears what a wider value left in the slot.
  SampleData data;
  data.SetLong(4200, -1);
  data.SetByte(4200, 5);
  const Bytes narrowed = Save(data);
  // Index 8 is the first byte of the first slot, behind the count and the id. SetLong(-1) had
  // filled four bytes of that slot with FF, and bytes 9 to 15 must be zero again after SetByte, or
  // equal values would give different files.
  EXPECT_EQ(narrowed[8], 5);
  EXPECT_EQ(Bytes(narrowed.begin() + 9, narrowed.begin() + 16), Bytes(7, 0));

  class OnlyScratch : public PersistentData {
   public:
    OnlyScratch() { RegisterString("Scratch", 1, "x", -1, false).persistent = false; }
  };
  // Both counts are written even when nothing is persistent: two 32-bit zeros.
  EXPECT_EQ(Save(OnlyScratch()), Bytes(8, 0));
}

TEST(BaseDataArchiveTest, RoundTripGivesAnEqualBag) {
  SampleData original;
  // The values sit at awkward places: a byte above 127, the smallest short, a time before 1970,
  // and a text of 300 bytes that is too long for a one-byte length.
  original.SetByte(4200, 200);
  original.SetShort(4201, -32768);
  original.SetLong(4202, -5);
  original.SetFloat(4203, -0.125f);
  original.SetDouble(4204, 1e300);
  original.SetTime(4205, -1);
  original.SetBool(4206, false);
  original.SetString(4300, std::string(300, 'h'));
  original.SetString(4301, "line one\nline two");

  Archive out;
  original.SaveProperties(out);
  Archive in(out.Bytes());
  SampleData loaded;
  loaded.SetLong(4207, 1);  // not in the file: keeps its own value
  loaded.LoadProperties(in);
  EXPECT_EQ(in.Remaining(), 0u);

  Collection<uint32_t> scratch;
  // 4207 differs on purpose, as it is not saved, so it is excluded from the comparison.
  scratch.add(4207, 4207);
  // Asked in both directions because IsEqual goes through the ids of the left bag only.
  EXPECT_TRUE(loaded.IsEqual(original, scratch));
  EXPECT_TRUE(original.IsEqual(loaded, scratch));
  EXPECT_EQ(loaded.GetLong(4207), 1);
  EXPECT_EQ(loaded.GetString(4301), "line one\nline two");
  EXPECT_EQ(loaded.GetNumberProp(4201).kind, ptShort);  // kinds come from the registration
}

TEST(BaseDataArchiveTest, UnknownIdsAreKeptAsByteEntries) {
  Archive out;
  // A hand-made record with one number and one text, under ids that the empty bag has not
  // registered.
  out << uint32_t{1} << uint32_t{9000};
  out.Write("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  out << uint32_t{1} << uint32_t{9001} << "stray";

  class Empty : public PersistentData {};
  Empty bag;
  Archive in(out.Bytes());
  bag.LoadProperties(in);

  EXPECT_EQ(bag.TypeOf(9000), 1);
  NumberProperty stray = bag.GetNumberProp(9000);
  EXPECT_EQ(stray.kind, ptByte);
  // The entry is found under 9000, but its own id field keeps the value for "not registered". Code
  // that needs the id must use the key and not this field.
  EXPECT_EQ(stray.id, 0xFFFFFFFFu);
  EXPECT_EQ(Bytes(stray.value.bytes, stray.value.bytes + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(bag.GetString(9001), "stray");
  EXPECT_FALSE(bag.HasPropertyName(9000));

  // Saved again, the record comes back byte for byte.
  EXPECT_EQ(Save(bag), out.Bytes());
}

TEST(BaseDataArchiveTest, EveryTruncationFailsAndLeavesTheBagAsItWas) {
  SampleData changed;
  changed.SetString(4300, "monitor.example");
  changed.SetLong(4202, 17);
  const Bytes full = Save(changed);

  // Runs from an empty record up to one byte short of the full one, so the cut falls into counts,
  // ids, slots and texts in turn.
  for (size_t length = 0; length < full.size(); ++length) {
    SCOPED_TRACE(length);
    SampleData target;
    Archive in(Bytes(full.begin(), full.begin() + static_cast<long>(length)));
    EXPECT_THROW(target.LoadProperties(in), ArchiveException);
    // The changed values 17 and "monitor.example" lie before many of the cuts, yet none of them
    // may show up in the target. A load has to take effect as a whole or not at all.
    EXPECT_TRUE(target.IsEqual(SampleData(), kNothingExcluded));
    EXPECT_EQ(target.GetString(4300), "Host");
  }
}

// Any single damaged byte either loads or ends in the archive error.
TEST(BaseDataArchiveTest, CorruptedBytesNeverEscapeAsAnythingElse) {
  const Bytes full = Save(SampleData());
  for (size_t at = 0; at < full.size(); ++at) {
    for (uint8_t junk : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0xFF}}) {
      Bytes damaged = full;
      // The junk may equal the byte already there, and a changed value byte is still a valid
      // record. Loading is thus a permitted outcome here, and only the type of the failure is
      // tested.
      damaged[at] = junk;
      SampleData target;
      Archive in(damaged);
      try {
        target.LoadProperties(in);
      } catch (const ArchiveException&) {
        // Any other exception passes this handler and fails the test. When the archive error does
        // come, the bag must still equal a new one.
        EXPECT_TRUE(target.IsEqual(SampleData(), kNothingExcluded));
      }
    }
  }
}

TEST(BaseDataArchiveTest, HugeCountsAndLengthsAreRefusedBeforeAllocating) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The counts claim 4294967295 numbers and 2147483647 texts, and the last case a text of
  // 0xFFFFFFFE bytes. Only a few bytes follow each of them.
  const Case cases[] = {
      {"number count", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {"string count", {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4, 5}},
      {"string length", {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleData target;
    Archive in(c.bytes);
    try {
      target.LoadProperties(in);
      FAIL() << "loaded a damaged record";
    } catch (const ArchiveException& e) {
      // badIndex rather than endOfFile shows that the claimed size was compared with the rest of
      // the record, and not found out by reading until the data ran dry.
      EXPECT_EQ(e.GetCause(), ArchiveException::badIndex);
    }
    EXPECT_TRUE(target.IsEqual(SampleData(), kNothingExcluded));
  }
}

TEST(BaseDataTest, RegistrationReplacesAndSetsLimits) {
  BaseData bag;
  bag.RegisterNumber("First", 10, ptLong, false);
  // The same id again: kind, limits and name all come from the second registration, and nothing of
  // the first remains.
  NumberProperty& second = bag.RegisterNumber("Second", 10, ptDouble, true);
  EXPECT_EQ(second.kind, ptDouble);
  EXPECT_EQ(bag.GetNumberProp(10).kind, ptDouble);
  EXPECT_TRUE(bag.GetNumberProp(10).limited);
  EXPECT_EQ(bag.GetPropertyName(10), "Second");

  bag.RegisterBool("Flag", 11);
  NumberProperty flag = bag.GetNumberProp(11);
  EXPECT_TRUE(flag.limited);
  EXPECT_EQ(flag.minimum.AsByte(), 0);
  EXPECT_EQ(flag.maximum.AsByte(), 1);

  bag.RegisterIPPort("Port", 12, 80);
  NumberProperty port = bag.GetNumberProp(12);
  EXPECT_EQ(port.kind, ptLong);
  EXPECT_EQ(port.value.AsLong(), 80);
  EXPECT_EQ(port.minimum.AsLong(), 1);
  EXPECT_EQ(port.maximum.AsLong(), 65535);
  EXPECT_EQ(port.id, 12u);

  struct StringCase {
    StringProperty property;
    bool validate, notEmpty;
    std::string value;
  };
  // A required text or a positive length switches validation on. A default text marks the property
  // as not empty but does not switch validation on by itself: row e with length 0 stays
  // unvalidated, row d with length 10 does not. A null default counts as a default text and is
  // stored as "".
  const StringCase cases[] = {
      {bag.RegisterString("a", 20, true, -1, false), true, true, ""},
      {bag.RegisterString("b", 21, false, -1, false), false, false, ""},
      {bag.RegisterString("c", 22, false, 40, true), true, false, ""},
      {bag.RegisterString("d", 23, "default", 10, false), true, true, "default"},
      {bag.RegisterString("e", 24, "default", 0, false), false, true, "default"},
      {bag.RegisterString("f", 25, static_cast<const char*>(nullptr), -1, false), false, true, ""},
  };
  for (const StringCase& c : cases) {
    EXPECT_EQ(c.property.validate, c.validate);
    EXPECT_EQ(c.property.notEmpty, c.notEmpty);
    EXPECT_EQ(c.property.value, c.value);
  }
  EXPECT_TRUE(bag.GetStringProp(22).password);
  EXPECT_EQ(bag.GetStringProp(23).maxLength, 10);
}

TEST(BaseDataTest, OneIdMayNameANumberAndAText) {
  BaseData bag;
  bag.RegisterIPPort("Port", 4141, 80);
  bag.RegisterString("Port Name", 4141, false, -1, false);
  // TypeOf answers with bits: 1 for a number, 2 for a text, 3 for both and 0 for neither. Contains
  // masks the same bits with its second argument.
  EXPECT_EQ(bag.TypeOf(4141), 3);
  EXPECT_EQ(bag.Contains(4141, 1), 1);
  EXPECT_EQ(bag.Contains(4141, 2), 2);
  // Numbers and texts share one name per id, so the later registration wins.
  EXPECT_EQ(bag.GetPropertyName(4141), "Port Name");
  try {
    // GetAbstractProp can return one entry only, so an id that stands for both a number and a text
    // is an error, as is an id nobody registered.
    bag.GetAbstractProp(4141);
    FAIL();
  } catch (const std_error::InternalError& e) {
    EXPECT_STREQ(e.Message(), "Internal error. Unknown variable type");
  }
  try {
    bag.GetAbstractProp(1);
    FAIL();
  } catch (const std_error::InternalError& e) {
    EXPECT_STREQ(e.Message(), "Internal error. Not registered variable");
  }

  // Remove takes the number first, then the text; the name stays.
  EXPECT_TRUE(bag.Remove(4141));
  EXPECT_EQ(bag.TypeOf(4141), 2);
  EXPECT_EQ(bag.GetAbstractProp(4141)->elementType, AbstractProperty::etString);
  EXPECT_TRUE(bag.Remove(4141));
  EXPECT_FALSE(bag.Remove(4141));
  EXPECT_TRUE(bag.HasPropertyName(4141));
}

class AddCounter : public ICollectionEventListener {
 public:
  void OnAdd(uint32_t, uint32_t id) override { added.push_back(id); }
  // Answering false vetoes the removal of that one id. The default of 0 vetoes none of the ids
  // used here.
  bool OnBeforeDelete(uint32_t, uint32_t id) override { return id != vetoed; }
  void OnAfterDelete(uint32_t, uint32_t) override {}
  std::vector<uint32_t> added;
  uint32_t vetoed = 0;
};

class ListenedData : public SampleData {
 public:
  // Set after SampleData's constructor has run, so the registrations made there are not announced
  // and "added" starts empty.
  explicit ListenedData(ICollectionEventListener* listener) { SetStoreListener(5, listener); }
};

TEST(BaseDataTest, ReadingAnAbsentIdChangesNothingWritingCreatesIt) {
  AddCounter listener;
  ListenedData bag(&listener);
  const Bytes before = Save(bag);

  // Reading an absent id gives 0 or an empty text and must not create an entry. Otherwise a mere
  // look would change the saved bytes, tell the listener, and make equal bags differ.
  EXPECT_EQ(bag.GetLong(777), 0);
  EXPECT_EQ(bag.GetNumberProp(777).id, 0xFFFFFFFFu);
  EXPECT_EQ(bag.GetNumberProp(777).kind, ptByte);
  EXPECT_EQ(bag.GetString(778), "");
  EXPECT_EQ(bag.GetPropertyName(779), "");
  EXPECT_EQ(bag.TypeOf(777), 0);
  EXPECT_TRUE(listener.added.empty());
  EXPECT_EQ(Save(bag), before);
  EXPECT_TRUE(bag.IsEqual(SampleData(), kNothingExcluded));
  EXPECT_TRUE(SampleData().IsEqual(bag, kNothingExcluded));

  bag.SetLong(777, 3);
  bag.SetString(778, "x");
  EXPECT_EQ(listener.added, (std::vector<uint32_t>{777, 778}));
  EXPECT_EQ(bag.TypeOf(777), 1);
  EXPECT_EQ(bag.GetLong(777), 3);

  // Loading an id the bag does not hold announces it too.
  Archive out;
  // One number with id 780 and the byte 1 in its slot, followed by a text count of zero.
  out << uint32_t{1} << uint32_t{780};
  out.Write("\x01\0\0\0\0\0\0\0", 8);
  out << uint32_t{0};
  Archive in(out.Bytes());
  bag.LoadProperties(in);
  EXPECT_EQ(listener.added, (std::vector<uint32_t>{777, 778, 780}));
  EXPECT_EQ(bag.GetByte(780), 1);

  // The store listener may veto a removal; Remove then tries the texts.
  listener.vetoed = 4202;
  // The veto protects the number, and as no text has this id there is nothing else to remove, so
  // the answer is false.
  EXPECT_FALSE(bag.Remove(4202));
  EXPECT_EQ(bag.GetLong(4202), 0x12345678);
}

// Records every hook call; vetoes negative longs and caps them at 100.
class HookedData : public SampleData {
 public:
  // The hooks get the new value by reference before it is stored: a changed value is stored as
  // changed, and the answer false keeps the old one.
  bool OnBeforeSetString(uint32_t, std::string& v) override { return Note("string", v != "refused"); }
  bool OnBeforeSetByte(uint32_t, uint8_t&) override { return Note("byte", true); }
  bool OnBeforeSetShort(uint32_t, int16_t&) override { return Note("short", true); }
  bool OnBeforeSetLong(uint32_t, int32_t& v) override {
    // The cap comes before the veto test. 5000 is therefore stored as 100, while -4 is left alone
    // by the cap and then refused.
    if (v > 100) v = 100;
    return Note("long", v >= 0);
  }
  bool OnBeforeSetFloat(uint32_t, float&) override { return Note("float", true); }
  bool OnBeforeSetDouble(uint32_t, double&) override { return Note("double", true); }
  bool OnBeforeSetTime(uint32_t, int32_t&) override { return Note("time", true); }
  bool Note(const char* hook, bool answer) {
    calls.push_back(hook);
    return answer;
  }
  // SampleData's constructor calls setters before this member exists. Virtual calls made there do
  // not reach the overrides of this class, so the vector is not touched too early.
  std::vector<std::string> calls;
};

TEST(BaseDataTest, SettersCallTheMatchingHookOnlyForChanges) {
  HookedData bag;
  bag.calls.clear();

  // The return value says whether something was stored: writing the value already there gives
  // false and calls no hook.
  EXPECT_FALSE(bag.SetByte(4200, 7));  // unchanged: no hook
  EXPECT_FALSE(bag.SetString(4300, "Host"));
  EXPECT_TRUE(bag.calls.empty());

  EXPECT_TRUE(bag.SetByte(4200, 8));
  EXPECT_TRUE(bag.SetShort(4201, 3));
  EXPECT_TRUE(bag.SetFloat(4203, 2.0f));
  EXPECT_TRUE(bag.SetDouble(4204, 3.0));
  EXPECT_TRUE(bag.SetTime(4205, 5));
  EXPECT_TRUE(bag.SetString(4300, "other"));
  EXPECT_TRUE(bag.SetBool(4206, false));
  // The last entry comes from SetBool, which has no hook of its own and goes through the one for
  // longs.
  EXPECT_EQ(bag.calls, (std::vector<std::string>{"byte", "short", "float", "double", "time", "string", "long"}));

  // Veto keeps the old value; an adjusted value is stored as adjusted.
  EXPECT_FALSE(bag.SetLong(4202, -4));
  EXPECT_EQ(bag.GetLong(4202), 0x12345678);
  EXPECT_FALSE(bag.SetString(4300, "refused"));
  EXPECT_EQ(bag.GetString(4300), "other");
  EXPECT_TRUE(bag.SetLong(4202, 5000));
  EXPECT_EQ(bag.GetLong(4202), 100);

  // A bool is normalised and stored as a 32-bit 0 or 1.
  bag.SetLong(4206, 0x7F00);
  bag.calls.clear();
  EXPECT_TRUE(bag.SetBool(4206, true));
  EXPECT_EQ(bag.calls, (std::vector<std::string>{"long"}));
  EXPECT_EQ(bag.GetLong(4206), 1);
  EXPECT_FALSE(bag.SetBool(4206, true));
}

TEST(BaseDataTest, IsEqualLooksOnlyAtThisBagsIds) {
  BaseData empty;
  SampleData sample;
  Collection<uint32_t> allOfSample;
  for (uint32_t id = 4200; id <= 4207; ++id) allOfSample.add(id, id);
  allOfSample.add(4300, 4300);
  allOfSample.add(4301, 4301);

  // The left bag decides. The sample has ids that the empty bag lacks, so they differ, unless all
  // those ids are excluded. The empty bag has no ids to compare and so equals the sample.
  EXPECT_FALSE(sample.IsEqual(empty, kNothingExcluded));
  EXPECT_TRUE(sample.IsEqual(empty, allOfSample));
  EXPECT_TRUE(empty.IsEqual(sample, kNothingExcluded));

  struct Case {
    const char* name;
    void (*change)(SampleData&);
    bool equal;
  };
  // Each change is made to the left bag. The same value 7 under another kind makes a difference,
  // and so does a number in place of a text. A bool is compared by its truth, so 9 equals 1.
  const Case cases[] = {
      {"nothing", [](SampleData&) {}, true},
      {"text case", [](SampleData& d) { d.SetString(4300, "host"); }, false},
      {"float", [](SampleData& d) { d.SetFloat(4203, 1.5000001f); }, false},
      {"kind",
       [](SampleData& d) {
         d.RegisterNumber("Level", 4200, ptShort, false);
         d.SetShort(4200, 7);
       },
       false},
      {"element type",
       [](SampleData& d) {
         // The text has to go first, because registering a number under 4300 would leave it in
         // place and the id would then stand for both.
         d.Remove(4300);
         d.RegisterNumber("Host", 4300, ptByte, false);
       },
       false},
      {"bool truth", [](SampleData& d) { d.SetByte(4206, 9); }, true},
      {"extra id", [](SampleData& d) { d.SetLong(5000, 1); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleData changed;
    c.change(changed);
    EXPECT_EQ(changed.IsEqual(sample, kNothingExcluded), c.equal);
  }

  Collection<uint32_t> hostExcluded;
  hostExcluded.add(4300, 4300);
  SampleData renamed;
  renamed.SetString(4300, "elsewhere");
  EXPECT_TRUE(renamed.IsEqual(sample, hostExcluded));
}

TEST(BaseDataTest, AssignUpdateAndAppend) {
  SampleData target;
  // Shares id 4202 with the target and adds 6000, so one bag shows what happens to an entry that
  // both have and to one that is new.
  BaseData other;
  other.RegisterNumber("Count", 4202, ptLong, false);
  other.SetLong(4202, 1);
  other.RegisterString("Extra", 6000, "new", -1, false);

  SampleData updated = target;
  updated.UpdateFrom(other);
  EXPECT_EQ(updated.GetLong(4202), 1);
  EXPECT_FALSE(updated.GetNumberProp(4202).limited);  // the whole entry came over
  EXPECT_EQ(updated.TypeOf(6000), 0);                 // nothing is added
  EXPECT_EQ(updated.GetByte(4200), 7);                // nothing is dropped
  EXPECT_FALSE(updated.HasPropertyName(6000));

  SampleData appended = target;
  // Unlike UpdateFrom, this also adds the ids the target lacks, together with their names.
  appended.AppendWith(other);
  EXPECT_EQ(appended.GetString(6000), "new");
  EXPECT_EQ(appended.GetPropertyName(6000), "Extra");
  EXPECT_EQ(appended.GetLong(4202), 1);
  EXPECT_EQ(appended.GetByte(4200), 7);

  SampleData assigned;
  // Replaces the whole content, so 4200, which the other bag does not have, is gone.
  assigned.AssignFrom(other);
  EXPECT_EQ(assigned.TypeOf(4200), 0);
  EXPECT_EQ(assigned.GetString(6000), "new");
  // Assigning a bag to itself must not empty it before it is read.
  assigned.AssignFrom(assigned);
  EXPECT_EQ(assigned.GetString(6000), "new");
}

TEST(BaseDataTest, UsedMarksDropWhatNoPageExchanged) {
  SampleData bag;
  // Marks one number and one text, so RemoveUnused has to look at both collections and leave
  // exactly one entry in each.
  bag.MarkUsed(4202);
  bag.MarkUsed(4300);
  bag.RemoveUnused();
  EXPECT_EQ(bag.GetNumberProps().size(), 1);
  EXPECT_EQ(bag.GetStringProps().size(), 1);
  EXPECT_EQ(bag.TypeOf(4202), 1);
  EXPECT_EQ(bag.TypeOf(4300), 2);

  // Clears the marks but drops nothing by itself. The next RemoveUnused then finds no marked entry
  // and removes both that were left, while their names stay.
  bag.ResetUsedFlag();
  EXPECT_FALSE(bag.GetNumberProp(4202).used);
  bag.RemoveUnused();
  EXPECT_EQ(bag.TypeOf(4202), 0);
  EXPECT_EQ(bag.TypeOf(4300), 0);
  EXPECT_TRUE(bag.HasPropertyName(4300));
}

TEST(BaseDataTest, FindPropertyIdIgnoresCase) {
  SampleData bag;
  uint32_t id = 1;
  EXPECT_TRUE(bag.FindPropertyID("host", id));
  EXPECT_EQ(id, 4300u);
  id = 1;
  // The whole name has to match, not just its beginning. The id passed in is left alone when
  // nothing is found, so a caller can give a default in it.
  EXPECT_FALSE(bag.FindPropertyID("Hostname", id));
  EXPECT_EQ(id, 1u);
}

TEST(PropertyTest, AsStringOfEveryKind) {
  UseUtc();
  MetaProperty levels;
  levels.AddText(7, "Seven");
  // The table of value texts is global and looked up by id: 4200 now shows 7 as "Seven". The empty
  // registration at the end of the test takes it away again, so later tests see plain numbers.
  g_meta_props.Register(4200, levels);

  SampleData bag;
  bag.SetLong(4207, -3);
  StringProperty secret = bag.GetStringProp(4300);
  secret.password = true;
  // The unlimited 4202 shows 0x12345678 in decimal, 305419896, and 86400 seconds are the start of
  // the second day of 1970. The password shows eight stars although the text "Host" has four
  // letters, so the mask does not reveal the length.
  const struct {
    std::string text, expected;
  } cases[] = {
      {bag.GetNumberProp(4200).AsString(), "Seven"},
      {bag.GetNumberProp(4201).AsString(), "-2"},
      {bag.GetNumberProp(4202).AsString(), "305419896"},
      {bag.GetNumberProp(4203).AsString(), "1.500000"},
      {bag.GetNumberProp(4204).AsString(), "2.250000"},
      {bag.GetNumberProp(4205).AsString(), "Fri Jan  2 00:00:00 1970"},
      {bag.GetNumberProp(4206).AsString(), "Yes"},
      {bag.GetNumberProp(4207).AsString(), "-3"},
      {bag.GetStringProp(4300).AsString(), "Host"},
      {secret.AsString(), "********"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);

  // 8 has no text in the table, so the number itself is shown.
  bag.SetByte(4200, 8);
  EXPECT_EQ(bag.GetNumberProp(4200).AsString(), "8");
  g_meta_props.Register(4200, MetaProperty());
}

TEST(PropertyTest, TextsIgnoreTheProcessLocale) {
  // setlocale returns null when a locale is not installed, hence the second try. With either of
  // them, formatting through the C library would give "0,500000".
  const char* german = setlocale(LC_ALL, "de_DE.UTF-8");
  if (german == nullptr) german = setlocale(LC_ALL, "fr_FR.UTF-8");
  NumberProperty ratio(1, ptDouble);
  ratio.value.Set(0.5);
  EXPECT_EQ(ratio.AsString(), "0.500000");
  // The locale belongs to the whole process, so it is set back before the test can leave through
  // the skip.
  setlocale(LC_ALL, "C");
  if (german == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
}

TEST(PropertyTest, CopyingAPasswordDropsTheLongTextMark) {
  StringProperty plain;
  plain.longText = true;
  // Making a copy keeps the mark for an ordinary text. For a password both the copy constructor
  // and the assignment drop it, which the next checks test separately.
  EXPECT_TRUE(StringProperty(plain).longText);
  StringProperty secret;
  secret.longText = true;
  secret.password = true;
  EXPECT_FALSE(StringProperty(secret).longText);
  StringProperty assigned;
  assigned = secret;
  EXPECT_FALSE(assigned.longText);
  EXPECT_TRUE(assigned.password);
}

// A check's worker writes texts while the GUI copies and reads the bag; every
// reader must see one whole text or the other.
TEST(BaseDataTest, ReadersNeverSeeAHalfWrittenText) {
  SampleData bag;
  // The two texts differ in length as well as in letters, so a mixture or a text with the wrong
  // length equals neither.
  const std::string a(200, 'a');
  const std::string b(300, 'b');
  bag.SetString(4300, a);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 5000; ++i) {
      bag.SetString(4300, i % 2 ? a : b);
      bag.SetLong(4202, i);
    }
    done = true;
  });
  int bad = 0;
  int reads = 0;
  // Goes on for at least 100 reads even if the writer has finished before this thread gets going.
  while (!done || reads < 100) {
    // Tests two ways of reading against the writer: copying the whole bag and fetching one text
    // directly.
    SampleData copy(bag);
    const std::string seen = copy.GetString(4300);
    const std::string direct = bag.GetString(4300);
    if ((seen != a && seen != b) || (direct != a && direct != b)) ++bad;
    ++reads;
  }
  writer.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace

namespace {

// Bags of one data class share what they hold alike; a change to one bag's
// entries (limits, flags, marks, a removal, a new id) must stay in that bag.
TEST(BaseDataTest, BagsOfOneClassKeepChangesToThemselves) {
  // The bytes of an untouched bag, taken before any change, as the reference for every later
  // comparison.
  const Bytes pristine = Save(SampleData());
  struct Change {
    const char* what;
    void (*apply)(SampleData&);
  };
  const Change changes[] = {
      {"limits", [](SampleData& d) { d.EditNumberProp(4202, [](NumberProperty& p) { p.maximum.Set<int32_t>(5); }); }},
      {"persistence", [](SampleData& d) { d.EditNumberProp(4207, [](NumberProperty& p) { p.persistent = true; }); }},
      {"string flags", [](SampleData& d) { d.EditStringProp(4300, [](StringProperty& p) { p.trim = true; }); }},
      {"used marks", [](SampleData& d) { d.MarkUsed(4200); }},
      {"removal", [](SampleData& d) { d.Remove(4201); }},
      {"unused dropped",
       [](SampleData& d) {
         d.MarkUsed(4300);
         d.RemoveUnused();
       }},
      {"new id", [](SampleData& d) { d.SetLong(9000, 1); }},
      {"registration", [](SampleData& d) { d.RegisterString("Host", 4300, "Other", 3, true); }},
      {"values", [](SampleData& d) { d.SetString(4301, "mine"); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    SampleData changed;
    SampleData other;
    // Made before the change, so it may share entries with the bag about to be changed. "other" is
    // built on its own and can share only what the class has in common.
    const SampleData copyBefore(changed);
    change.apply(changed);
    const SampleData copyAfter(changed);
    // The cast gives both pointers the same type, without which the compiler could not deduce the
    // type of the list.
    for (const SampleData* bag : {static_cast<const SampleData*>(&other), &copyBefore}) {
      EXPECT_EQ(Save(*bag), pristine);
      EXPECT_EQ(bag->GetNumberProp(4202).maximum.AsLong(), 0);
      EXPECT_FALSE(bag->GetNumberProp(4200).used);
      EXPECT_FALSE(bag->GetStringProp(4300).trim);
      EXPECT_EQ(bag->GetNumberProps().size(), 8);
      EXPECT_EQ(bag->GetStringProps().size(), 2);
      EXPECT_EQ(bag->GetString(4300), "Host");
    }
    // A bag built after the change must be untouched too, or the change has reached the state that
    // new bags start from.
    EXPECT_EQ(Save(SampleData()), pristine);
    // A copy made after the change carries it.
    EXPECT_EQ(Save(copyAfter), Save(changed));
    // Limits, flags and the number of entries are compared separately, since the saved bytes
    // contain only the values of persistent properties.
    EXPECT_EQ(copyAfter.GetNumberProps().size(), changed.GetNumberProps().size());
    EXPECT_EQ(copyAfter.GetNumberProp(4202).maximum.AsLong(), changed.GetNumberProp(4202).maximum.AsLong());
    EXPECT_EQ(copyAfter.GetStringProp(4300).password, changed.GetStringProp(4300).password);
  }
}

// Data classes are built on many threads at once (a data file's checks);
// every bag must come out whole.
TEST(BaseDataTest, BagsBuiltOnManyThreadsAtOnceComeOutWhole) {
  class Wide : public PersistentData {
   public:
    Wide() {
      for (uint32_t id = 1; id <= 40; ++id) {
        // Flags depend on the id, even ids being limited and multiples of 3 having flag2, so
        // entries mixed up between threads can be told apart.
        RegisterNumber("n", id, ptLong, id % 2 == 0).flag2 = id % 3 == 0;
        RegisterString("s", 100 + id, "text", -1, false);
      }
    }
  };
  const Bytes expected = Save(Wide());
  std::atomic<int> whole{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        Wide bag;
        // Counts a bag as whole when its bytes match and two flags that are not saved are right:
        // id 3 is a multiple of 3 and id 4 is even. The threads only count, and the result is
        // tested after they are joined: 4 threads with 50 bags each make 200.
        whole += Save(bag) == expected && bag.GetNumberProp(3).flag2 && bag.GetNumberProp(4).limited ? 1 : 0;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(whole.load(), 200);
}

}  // namespace
