/*
 * Checks who owns a block of memory, how large it is and what it holds after it is resized, moved
 * or handed away, and the arithmetic of a 64-bit number kept as two 32-bit words. Buffers are
 * filled with a known pattern before a resize, so kept bytes and zero-filled ones can be told
 * apart. Pointers are compared to show that a move hands over the same block instead of copying
 * it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "system/global_memory.h"
#include "system/heap_memory.h"
#include "system/large_integer.h"

using bastrel::GlobalMemory;
using bastrel::HeapMemory;
using bastrel::LargeInteger;

TEST(HeapMemory, ReallocKeepsContentAndZeroFillsGrowth) {
  HeapMemory empty;
  EXPECT_EQ(empty.GetSize(), 0u);
  EXPECT_EQ(empty.Data(), nullptr);

  HeapMemory mem(1024, false);
  ASSERT_EQ(mem.GetSize(), 1024u);
  std::memset(mem.Data(), 0xAB, 1024);
  mem.Realloc(2048, true);
  ASSERT_EQ(mem.GetSize(), 2048u);
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(mem.Data()[i], 0xAB) << i;
  for (uint32_t i = 1024; i < 2048; ++i) ASSERT_EQ(mem.Data()[i], 0) << i;

  // Shrinking keeps the front; growing again zero-fills only past the new end.
  mem.Realloc(10, true);
  EXPECT_EQ(mem.GetSize(), 10u);
  mem.Realloc(20, true);
  EXPECT_EQ(mem.Data()[9], 0xAB);
  // Byte 10 held 0xAB before the shrink to 10 bytes. Reading 0 here shows that the fill starts at
  // the current size, not at the largest size the buffer once had.
  EXPECT_EQ(mem.Data()[10], 0);

  // A zero-byte buffer is still a buffer.
  mem.Realloc(0, false);
  EXPECT_EQ(mem.GetSize(), 0u);
  EXPECT_NE(mem.Data(), nullptr);

  HeapMemory zeroed(16, true);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(zeroed.Data()[i], 0);
}

TEST(HeapMemory, MoveHandsTheBufferOver) {
  HeapMemory a(8, true);
  unsigned char* data = a.Data();
  HeapMemory b(std::move(a));
  EXPECT_EQ(b.Data(), data);
  EXPECT_EQ(b.GetSize(), 8u);
  EXPECT_EQ(a.GetSize(), 0u);
  HeapMemory c(4, false);
  // c already has four bytes of its own; the assignment must take over b's pointer, not copy into
  // them.
  c = std::move(b);
  EXPECT_EQ(c.Data(), data);
  static_assert(!std::is_copy_constructible_v<HeapMemory>);
}

TEST(GlobalMemory, TextBlockAndDetach) {
  void* handed = nullptr;
  {
    GlobalMemory mem(bastrel::GMEM_MOVEABLE, std::string("abc"));
    // The size counts the terminator: 3 characters and 1 zero byte.
    EXPECT_EQ(mem.GetSize(), 4u);
    EXPECT_STREQ(static_cast<const char*>(bastrel::GlobalLock(mem)), "abc");
    // After Detach the wrapper holds null, so its destructor at the closing brace leaves the block
    // alone and the caller has to free it.
    handed = mem.Detach();
    EXPECT_EQ(static_cast<void*>(mem), nullptr);
    EXPECT_EQ(mem.GetSize(), 0u);
  }
  // The receiver owns the block now: it is still readable, and freed once.
  ASSERT_NE(handed, nullptr);
  EXPECT_EQ(bastrel::GlobalSize(handed), 4u);
  EXPECT_STREQ(static_cast<const char*>(bastrel::GlobalLock(handed)), "abc");
  bastrel::GlobalFree(handed);
}

TEST(GlobalMemory, AssignGrowsForLongerText) {
  GlobalMemory mem(bastrel::GHND);
  EXPECT_EQ(mem.GetSize(), 0u);
  mem = std::string("hi");
  EXPECT_EQ(mem.GetSize(), 3u);
  mem = std::string("a longer text than before");
  // 25 characters and the terminator.
  EXPECT_EQ(mem.GetSize(), 26u);
  EXPECT_STREQ(static_cast<const char*>(bastrel::GlobalLock(mem)), "a longer text than before");
  // A shorter text keeps the block and ends at its own terminator.
  mem = std::string("x");
  EXPECT_EQ(mem.GetSize(), 26u);
  EXPECT_STREQ(static_cast<const char*>(bastrel::GlobalLock(mem)), "x");

  GlobalMemory sized(bastrel::GMEM_ZEROINIT, 4);
  // The four added bytes must be zero as well as the first four.
  sized.Realloc(bastrel::GMEM_ZEROINIT, 8);
  const auto* bytes = static_cast<const unsigned char*>(bastrel::GlobalLock(sized));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], 0);
}

TEST(LargeInteger, CompareShiftAndDouble) {
  // The high word decides first: 1:0 is 2^32, one more than 0:0xFFFFFFFF. Low words count only
  // when the high words are equal.
  EXPECT_TRUE(LargeInteger(1, 0) > LargeInteger(0, 0xFFFFFFFF));
  EXPECT_FALSE(LargeInteger(0, 0xFFFFFFFF) > LargeInteger(1, 0));
  EXPECT_TRUE(LargeInteger(2, 5) > LargeInteger(2, 4));
  EXPECT_FALSE(LargeInteger(2, 4) > LargeInteger(2, 4));
  EXPECT_TRUE(LargeInteger(2, 4) == LargeInteger(2, 4));
  EXPECT_FALSE(LargeInteger(2, 4) == LargeInteger(4, 2));

  // Bits must cross between the words. In the shift right by 31, the high word moves up one bit to
  // 0x2468ACF0 and the top bit of the low word fills the last place, giving 0x2468ACF1. Shifts of
  // 32 and 64 need care because C++ leaves a shift by the operand's full width undefined.
  struct Shift {
    uint32_t high, low;
    bool left;
    int n;
    uint32_t wantHigh, wantLow;
  } cases[] = {
      {0, 0x80000000, true, 1, 1, 0},
      {1, 0, false, 1, 0, 0x80000000},
      {0x12345678, 0x9ABCDEF0, true, 4, 0x23456789, 0xABCDEF00},
      {0x12345678, 0x9ABCDEF0, false, 31, 0, 0x2468ACF1},
      {0xFFFFFFFF, 0xFFFFFFFF, false, 32, 0, 0xFFFFFFFF},  // beyond the documented range: still defined
      {0xFFFFFFFF, 0xFFFFFFFF, true, 64, 0, 0},
      {7, 7, true, 0, 7, 7},
  };
  for (const Shift& c : cases) {
    LargeInteger v(c.high, c.low);
    // The operators change v itself and return a reference to it, so each row needs a fresh
    // object.
    LargeInteger& r = c.left ? (v << c.n) : (v >> c.n);
    EXPECT_EQ(&r, &v);
    EXPECT_EQ(v.High(), c.wantHigh) << c.n;
    EXPECT_EQ(v.Low(), c.wantLow) << c.n;
  }

  EXPECT_EQ(static_cast<double>(LargeInteger(1, 1)), 4294967297.0);
  // A double can't hold 2^64 - 1 exactly. Both the conversion and the literal round to 2^64, so
  // they compare equal.
  EXPECT_EQ(static_cast<double>(LargeInteger(0xFFFFFFFF, 0xFFFFFFFF)), 18446744073709551615.0);

  LargeInteger w;
  // Called with a value, High and Low store the word and return it.
  EXPECT_EQ(w.High(7), 7u);
  EXPECT_EQ(w.Low(9), 9u);
  bastrel::ULargeInteger* raw = &w;  // the object is the two-word layout
  EXPECT_EQ(raw->HighPart, 7u);
  EXPECT_EQ(raw->LowPart, 9u);
  EXPECT_EQ(w.Value(), (uint64_t{7} << 32) | 9);
}
