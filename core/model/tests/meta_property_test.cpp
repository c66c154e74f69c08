/*
 * Exercises the shared registry g_meta_props, which keeps the texts for a property's numeric
 * values under the property's id. A MetaProperty is filled with AddText and handed to Register;
 * after that GetMeta gives a holder of it and FindText a single text. The tests share the one
 * registry, so each works with ids of its own.
 */
#include "core/model/meta_property.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using _data::g_meta_props;
using _data::MetaProperty;

TEST(MetaPropertyTest, UnregisteredIdsGetAFreshEmptyMetaEachTime) {
  auto first = g_meta_props.GetMeta(987654);
  auto second = g_meta_props.GetMeta(987654);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->GetKind(), 0);
  EXPECT_EQ(first->GetTexts().size(), 0);
  EXPECT_NE(first.get(), second.get());
  std::string text;
  // FindText reports a missing text, while GetText falls back to the number.
  EXPECT_FALSE(g_meta_props.FindText(987654, 0, text));
}

TEST(MetaPropertyTest, TextsAndTheNumberFallback) {
  MetaProperty priority;
  priority.AddText(0, "Normal");
  priority.AddText(1, "Low");
  priority.AddText(1, "Lowest");            // replaces
  g_meta_props.Register(987700, priority);  // an id no schema uses

  auto meta = g_meta_props.GetMeta(987700);
  EXPECT_EQ(meta->GetKind(), 1);
  EXPECT_EQ(meta->GetText(0), "Normal");
  EXPECT_EQ(meta->GetText(1), "Lowest");
  EXPECT_EQ(meta->GetText(7), "7");
  // The fallback reads the value as a signed 32-bit number, so 0xFFFFFFFF becomes -1.
  EXPECT_EQ(meta->GetText(0xFFFFFFFF), "-1");
}

TEST(MetaPropertyTest, ReplacedMetaLivesOnInItsHolders) {
  MetaProperty first;
  first.AddText(1, "first");
  g_meta_props.Register(987701, first);
  auto held = g_meta_props.GetMeta(987701);

  MetaProperty second;
  second.AddText(1, "second");
  g_meta_props.Register(987701, second);
  EXPECT_EQ(held->GetText(1), "first");
  EXPECT_EQ(g_meta_props.GetMeta(987701)->GetText(1), "second");
}

// Two data classes first built on two threads register at the same time.
TEST(MetaPropertyTest, ConcurrentRegistrationsAndReads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        MetaProperty meta;
        meta.AddText(static_cast<uint32_t>(i), "x");
        // Thread t writes ids from 5000 + t * 1000 up to 199 above that, so no two threads
        // register the same id. The read below goes into the next thread's range, where the id may
        // or may not be there yet.
        g_meta_props.Register(5000 + t * 1000 + i, meta);
        std::string text;
        EXPECT_TRUE(g_meta_props.FindText(5000 + t * 1000 + i, static_cast<uint32_t>(i), text));
        (void)g_meta_props.GetMeta(5000 + ((t + 1) % 4) * 1000 + i);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(g_meta_props.GetMeta(5199)->GetText(199), "x");
}

}  // namespace
