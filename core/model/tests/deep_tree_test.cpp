// A group tree far deeper than anyone builds by hand (a damaged or hostile
// file, a script gone wrong): every walk of the model, the file and every
// export must take it without running out of stack, and an export says in
// the log what it left out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "core/model/archive.h"
#include "core/model/filter_item.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "core/model/tests/item_test_support.h"
#include "core/model/xml_saver.h"
#include "tests/support/error_text.h"
#include "tests/support/temporary_hives.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const fs::path kShare = fs::path(CORVANE_SOURCE_DIR) / "share";

// Far beyond what a call per level fits in a thread's stack (under ASan too).
// ThreadSanitizer makes every level several times slower and adds nothing to
// what these tests show, so its build walks a shallower tree.
#if defined(__SANITIZE_THREAD__)
constexpr int kLevels = 20000;
#else
constexpr int kLevels = 100000;
#endif

class DeepTree : public ::testing::Test {
 protected:
  DeepTree() {
    setenv("CORVANE_DATA_DIR", kShare.c_str(), 1);
    manager.SetPassiveMode(true);
    uint32_t parent = kRootGroupId;
    for (int level = 1; level <= kLevels; ++level) {
      parent = manager.NewItem(parent, otGroup);
      manager.GetGroup(parent)->put_name("g");
      if (level == 2) shallow = AddCheck(parent, "shallow.example.org");
    }
    bottom = parent;
    deep = AddCheck(bottom, "deep.example.org");
    top = manager.GetGroup(kRootGroupId)->get_childs().ids().front();
  }
  ~DeepTree() override { unsetenv("CORVANE_DATA_DIR"); }
  uint32_t AddCheck(uint32_t parent, const std::string& address) {
    const uint32_t id = manager.NewItem(parent, otPing);
    manager.GetProto(id)->put_Address4120(address);
    return id;
  }

  support_test::TemporaryHives hives;
  item_test::LogCollector log;
  fs::path dir_ = hives.Dir();
  GlobalManager manager;
  uint32_t top = 0;
  uint32_t bottom = 0;
  uint32_t shallow = 0;
  uint32_t deep = 0;
};

TEST_F(DeepTree, ExportsLeaveOutWhatIsTooDeepAndSaySo) {
  _data::XmlSaverData options;
  const std::string xml = manager.AsXML(options);
  EXPECT_THAT(xml, HasSubstr("shallow.example.org"));
  EXPECT_THAT(xml, Not(HasSubstr("deep.example.org")));
  EXPECT_TRUE(log.Contains("G|EXPORT|The group tree is too deep to show: the XML export leaves out"));

  manager.AsHTML((dir_ / "site").string(), 0, options);
  EXPECT_TRUE(log.Contains("the HTML export leaves out"));
  EXPECT_TRUE(fs::exists(dir_ / "site" / "index.htm"));
  EXPECT_TRUE(fs::exists(dir_ / "site" / ("item" + std::to_string(shallow) + ".htm")));
  EXPECT_TRUE(fs::exists(dir_ / "site" / ("item" + std::to_string(top) + ".htm")));
  EXPECT_FALSE(fs::exists(dir_ / "site" / ("item" + std::to_string(deep) + ".htm")));
  EXPECT_FALSE(fs::exists(dir_ / "site" / ("item" + std::to_string(bottom) + ".htm")));

  // The report lists every check of the tree: its summary is flat.
  manager.ReportHTML(nullptr, nullptr, (dir_ / "report").string(), 0, options, kNoParent, true);
  EXPECT_TRUE(fs::exists(dir_ / "report" / ("report_item" + std::to_string(deep) + ".htm")));
  EXPECT_GT(manager.GetItemPath(deep).size(), static_cast<size_t>(2 * kLevels));
}

// Each of the walks below takes a while on a tree this deep: one test each,
// so that none of them runs into the test's time on a busy machine.
TEST_F(DeepTree, StartStopAndATopFilterReachTheBottom) {
  // Starting and stopping the top group reaches the bottom check.
  ItemPtr root = manager.TopItem();
  root->as_group()->put_RecursiveStart4190(true);
  root->as_group()->put_RecursiveStop4191(true);
  root->Start();
  EXPECT_NE(manager.GetState(deep), stStopped);
  root->Stop();
  EXPECT_EQ(manager.GetState(deep), stStopped);

  // A recursive top filter over the tree finds the bottom check, and loses
  // it with the tree.
  FilterItem* filter = dynamic_cast<FilterItem*>(manager.GetItem(manager.NewItem(kRootFilterId, otFilter)).get());
  ASSERT_NE(filter, nullptr);
  filter->put_GroupID4511(static_cast<int32_t>(kRootGroupId));
  filter->put_TopFilterIDP_FILTER_TOP(true);
  filter->put_RecursiveIDP_FILTER_RECURSIVE(true);
  filter->put_PermanentIDP_FILTER_PERMANENT(true);
  filter->SetConditions({});
  EXPECT_TRUE(filter->get_childs().Contains(deep));
  EXPECT_TRUE(manager.DeleteItem(top));
  EXPECT_FALSE(filter->get_childs().Contains(deep));
  EXPECT_EQ(manager.GetCount(), 3u);  // the roots and the filter
}

TEST_F(DeepTree, TheFileIsSavedLoadedAndMerged) {
  const std::string path = (dir_ / "deep.kvd").string();
  manager.SaveDataFile(path, "deep");
  GlobalManager loaded;
  loaded.SetPassiveMode(true);
  EXPECT_EQ(loaded.LoadDataFile(path), "deep");
  EXPECT_EQ(loaded.GetItemPath(deep), manager.GetItemPath(deep));
  // Mending a tree walks each item up to its root only once.
  EXPECT_EQ(loaded.RepairTree(), 0);

  GlobalManager merged;
  merged.SetPassiveMode(true);
  merged.MergeDataFile(path);
  EXPECT_EQ(merged.GetTypeCount(otGroup), static_cast<unsigned>(kLevels + 1));
}

TEST_F(DeepTree, TheTreeIsCopiedAndDeleted) {
  const uint32_t copy = manager.Copy(kRootGroupId, top, true);
  EXPECT_EQ(manager.GetTypeCount(otGroup), static_cast<unsigned>(2 * kLevels + 1));
  EXPECT_TRUE(manager.DeleteItem(copy));
  EXPECT_TRUE(manager.DeleteItem(top));
  EXPECT_EQ(manager.GetCount(), 2u);  // the roots
}

TEST(StyleSheets, ATemplateThatRecursesWithoutEndFailsCleanly) {
  const char* endless = R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><xsl:call-template name="down"><xsl:with-param name="n" select="0"/></xsl:call-template></xsl:template>
  <xsl:template name="down"><xsl:param name="n"/><x><xsl:call-template name="down"><xsl:with-param name="n" select="$n + 1"/></xsl:call-template></x></xsl:template>
</xsl:stylesheet>)";
  _data::XmlSaver saver("Checks");
  saver.Finalize();
  // On a thread of its own, as the pages of an export are made.
  std::string error;
  std::thread worker([&] { error = support_test::ErrorText([&] { saver.ApplyXSL(endless); }); });
  worker.join();
  EXPECT_EQ(error, "Failed to apply XSL template.");
}

}  // namespace
