// Exports: the XML text, the HTML site, the WML page and the period reports,
// written with the templates of the source tree; and the export lock that
// keeps autosave requests from being lost.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/model/alert_manager.h"
#include "core/model/archive.h"
#include "core/model/check_data.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "core/model/recent_event_log.h"
#include "core/model/tests/item_test_support.h"
#include "core/model/xml_saver.h"
#include "platform/logger/logger.h"
#include "system/atomic_file.h"
#include "system/date_time_utils.h"
#include "system/system_error.h"
#include "system/text.h"
#include "tests/support/error_text.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const fs::path kShare = fs::path(CORVANE_SOURCE_DIR) / "share";

const std::set<std::string> kSiteFiles = {"banner.jpg",    "block.jpg",     "block_err.jpg", "main.css",
                                          "st_start.gif",  "st_stop.gif",   "st_hold.gif",   "status_query.gif",
                                          "status_ok.gif", "status_err.gif"};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

using support_test::ErrorText;

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// A passive manager holding the group "Web" (id 2) with one check (id 3).
class Export : public ::testing::Test {
 protected:
  Export() : data_("CORVANE_DATA_DIR", kShare.string()), tz_("TZ", "UTC") {
    tzset();
    char pattern[] = "/tmp/corvane-export-XXXXXX";
    dir_ = mkdtemp(pattern);
    manager.SetPassiveMode(true);
    web = Group(kRootGroupId, "Web");
    check = Check(web, "www.example.com", otHttp);
  }
  ~Export() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    tzset();
  }

  uint32_t Group(uint32_t parent, const std::string& name) {
    const uint32_t id = manager.NewItem(parent, otGroup);
    manager.GetGroup(id)->put_name(name);
    return id;
  }
  uint32_t Check(uint32_t parent, const std::string& address, ObjectType type = otPing) {
    const uint32_t id = manager.NewItem(parent, type);
    manager.GetProto(id)->put_Address4120(address);
    return id;
  }
  // A copy of the templates the test may spoil.
  fs::path OwnTemplates() {
    const fs::path copy = dir_ / "data";
    fs::create_directories(copy);
    fs::copy(kShare / "xslt", copy / "xslt", fs::copy_options::recursive);
    return copy;
  }

  ScopedEnv data_;
  ScopedEnv tz_;
  fs::path dir_;
  GlobalManager manager;
  _data::XmlSaverData options;
  uint32_t web = 0;
  uint32_t check = 0;
};

TEST_F(Export, ReportPeriodText) {
  const bastrel::CTime morning(2005, 3, 1, 9, 0, 0);
  const bastrel::CTime evening(2005, 3, 1, 23, 59, 59);
  const bastrel::CTime later(2005, 3, 3, 0, 0, 0);
  struct Case {
    const bastrel::CTime* from;
    const bastrel::CTime* to;
    const char* text;
  } cases[] = {
      {nullptr, &later, "All Time"},
      {&morning, nullptr, "All Time"},
      {nullptr, nullptr, "All Time"},
      {&morning, &evening, "01 Mar 2005"},
      {&morning, &later, "01 Mar 2005 - 03 Mar 2005"},
  };
  for (const Case& c : cases) EXPECT_EQ(GlobalManager::GetReportPeriodStr(c.from, c.to), c.text);
}

TEST_F(Export, XmlHoldsTheTimeStampTheTreeAndTheLogsUnderChecks) {
  Logger::LogEvent('C', "Http", std_error::SEVERITY_WARNING, 7, "slow answer", 0, check);
  const std::string xml = manager.AsXML(options);
  EXPECT_THAT(xml, StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Checks>\n\t<TimeStamp>"));
  EXPECT_THAT(xml, HasSubstr("\n\t<Group id=\"1\" name=\"Groups\">"));
  EXPECT_THAT(xml, HasSubstr("<Group id=\"2\" name=\"Web\">"));
  EXPECT_THAT(xml, HasSubstr("<Check id=\"3\">"));
  EXPECT_THAT(xml, HasSubstr("<Statistics>"));
  EXPECT_THAT(xml, HasSubstr("name=\"RecursiveStart\""));
  EXPECT_THAT(xml, HasSubstr("Message=\"slow answer\""));
  // The logs come last.
  EXPECT_LT(xml.find("<Check id=\"3\">"), xml.find("\n\t<Logs>"));
  EXPECT_THAT(xml, HasSubstr("</Logs>\n</Checks>"));
  // A time stamp's text is the time alone, not the indentation after it.
  const size_t stamp = xml.find("<TimeStamp>") + 11;
  const std::string text = xml.substr(stamp, xml.find("</TimeStamp>") - stamp);
  EXPECT_EQ(text, bastrel::Trim(text));
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  // The check never ran: its last check is no time at all, not the epoch.
  EXPECT_THAT(xml, HasSubstr("<LastCheckTime value=\"\"/>"));
  EXPECT_THAT(xml, Not(HasSubstr("1970")));
  manager.GetProto(check)->SetLastCheckTime(86400 * 365);
  EXPECT_THAT(manager.AsXML(options), HasSubstr("<LastCheckTime value=\"01 Jan 1971, 00:00:00\"/>"));
  manager.GetProto(check)->SetLastCheckTime(0);

  options.put_SaveStatPROP_XML_SAVE_STATISTICS(false);
  options.put_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS(false);
  const std::string lean = manager.AsXML(options);
  EXPECT_THAT(lean, Not(HasSubstr("<Statistics>")));
  EXPECT_THAT(lean, Not(HasSubstr("name=\"RecursiveStart\"")));
}

TEST_F(Export, XmlNeverHoldsAPasswordInClear) {
  IProtoItem* http = manager.GetProto(check);
  http->SetString(_data::IDP_HTTP_PASSWORD, "s3cret-word");
  // A text with a line break is written as the element's text otherwise.
  http->SetString(_data::IDP_THREAD_USER_PASSWORD, "two\nlines-secret");
  http->put_Description4121("not\nsecret");
  const std::string xml = manager.AsXML(options);
  EXPECT_THAT(xml, Not(HasSubstr("s3cret")));
  EXPECT_THAT(xml, Not(HasSubstr("lines-secret")));
  EXPECT_THAT(xml, HasSubstr("name=\"HTTP Password\" type=\"bstr\" value=\"********\""));
  EXPECT_THAT(xml, HasSubstr("name=\"Thread User Password\" type=\"bstr\" value=\"********\""));
  EXPECT_THAT(xml, HasSubstr("not\nsecret"));
}

TEST_F(Export, TheSiteHasAPagePerGroupAndCheckTheLogAndTheTemplateFilesButNoFilterPage) {
  manager.AsHTML((dir_ / "site").string(), 0, options);

  std::set<std::string> expected = kSiteFiles;
  expected.insert({"index.htm", "item1.htm", "item2.htm", "item3.htm", "log.htm", "times.js"});
  EXPECT_EQ(FilesIn(dir_ / "site"), expected);
  for (const std::string& name : kSiteFiles) {
    EXPECT_EQ(ReadFile(dir_ / "site" / name), ReadFile(kShare / "xslt" / name)) << name;
  }

  const std::string index = ReadFile(dir_ / "site" / "index.htm");
  EXPECT_THAT(index, StartsWith("<!DOCTYPE html>"));
  EXPECT_THAT(index, HasSubstr("href=\"item2.htm\">Web</a>"));
  EXPECT_THAT(index, HasSubstr("href=\"item3.htm\">www.example.com</a>"));
  EXPECT_THAT(ReadFile(dir_ / "site" / "item2.htm"), HasSubstr("href=\"item3.htm\">www.example.com</a>"));
  EXPECT_THAT(ReadFile(dir_ / "site" / "item1.htm"), HasSubstr("href=\"item2.htm\">Web</a>"));
  EXPECT_THAT(ReadFile(dir_ / "site" / "item3.htm"), HasSubstr("<h1>www.example.com</h1>"));
  EXPECT_THAT(ReadFile(dir_ / "site" / "log.htm"), HasSubstr("Recent events"));
  EXPECT_THAT(index, Not(HasSubstr("<script>")));
}

TEST_F(Export, EveryPageReloadsTheIndexWhenARefreshIsGiven) {
  const std::string script = "<script>setTimeout(\"location='index.htm'\", 30000);</script>";
  manager.AsHTML((dir_ / "site").string(), 30, options);
  for (const char* page : {"index.htm", "item1.htm", "item2.htm", "item3.htm", "log.htm"}) {
    EXPECT_THAT(ReadFile(dir_ / "site" / page), ::testing::EndsWith(script)) << page;
  }
  EXPECT_EQ(ReadFile(dir_ / "site" / "main.css"), ReadFile(kShare / "xslt" / "main.css"));
}

TEST_F(Export, ACheckPageShowsItsStatusErrorAndRecentEventsButNoPassword) {
  IProtoItem* http = manager.GetProto(check);
  http->put_Description4121("Shop front");
  http->SetString(_data::IDP_HTTP_PASSWORD, "s3cret-word");
  http->SetString(_data::IDP_HTTP_USER_NAME, "webwatch");
  http->put_LastError4125("HTTP 503 Service Unavailable");
  http->SetStatus(osError);
  Logger::LogEvent('C', "Http", std_error::SEVERITY_ERROR, 503, "HTTP 503 Service Unavailable", 0, check);
  Logger::LogEvent('C', "Ping", std_error::SEVERITY_ERROR, 1, "another check's trouble", 0, check + 100);

  manager.AsHTML((dir_ / "site").string(), 0, options);
  const std::string page = ReadFile(dir_ / "site" / "item3.htm");
  EXPECT_THAT(page, HasSubstr("class=\"card wide hero err\""));
  EXPECT_THAT(page, HasSubstr("Last error: </b>HTTP 503 Service Unavailable"));
  EXPECT_THAT(page, HasSubstr("Shop front"));
  EXPECT_THAT(page, HasSubstr("webwatch"));
  EXPECT_THAT(page, HasSubstr("<td data-label=\"Message\">HTTP 503 Service Unavailable</td>"));
  EXPECT_THAT(page, Not(HasSubstr("another check's trouble")));
  for (const char* name : {"index.htm", "item1.htm", "item2.htm", "item3.htm", "log.htm"}) {
    EXPECT_THAT(ReadFile(dir_ / "site" / name), Not(HasSubstr("s3cret-word"))) << name;
  }
  EXPECT_THAT(ReadFile(dir_ / "site" / "log.htm"), HasSubstr("another check's trouble"));
}

TEST_F(Export, TextFromTheTreeIsEscapedInEveryPage) {
  manager.GetGroup(web)->put_name("R&D <script>alert(1)</script>");
  manager.GetProto(check)->put_Address4120("<img src=x onerror=alert(2)>");
  manager.AsHTML((dir_ / "site").string(), 0, options);
  for (const char* name : {"index.htm", "item2.htm", "item3.htm"}) {
    const std::string page = ReadFile(dir_ / "site" / name);
    EXPECT_THAT(page, Not(HasSubstr("<script>alert(1)"))) << name;
    EXPECT_THAT(page, Not(HasSubstr("<img src=x"))) << name;
    EXPECT_THAT(page, HasSubstr("&lt;img src=x onerror=alert(2)&gt;")) << name;
  }
}

TEST_F(Export, ABrokenTemplateStopsTheExportAndLeavesTheOldSite) {
  manager.AsHTML((dir_ / "site").string(), 0, options);
  const std::string before = ReadFile(dir_ / "site" / "index.htm");
  const std::set<std::string> files = FilesIn(dir_ / "site");

  const fs::path data = OwnTemplates();
  ScopedEnv own("CORVANE_DATA_DIR", data.string());
  WriteFile(data / "xslt" / "check.xsl", "<xsl:stylesheet version=\"1.0\"");
  manager.GetGroup(web)->put_name("Renamed");
  EXPECT_EQ(ErrorText([&] { manager.AsHTML((dir_ / "site").string(), 0, options); }), "Failed to parse XSL template.");
  EXPECT_EQ(ReadFile(dir_ / "site" / "index.htm"), before);
  EXPECT_EQ(FilesIn(dir_ / "site"), files);

  fs::remove(data / "xslt" / "log.xsl");
  EXPECT_THAT(ErrorText([&] { manager.AsHTML((dir_ / "fresh").string(), 0, options); }), Not("no error"));
}

TEST_F(Export, AMissingPictureIsLeftOut) {
  const fs::path data = OwnTemplates();
  ScopedEnv own("CORVANE_DATA_DIR", data.string());
  fs::remove(data / "xslt" / "banner.jpg");
  manager.AsHTML((dir_ / "site").string(), 0, options);
  const std::set<std::string> files = FilesIn(dir_ / "site");
  EXPECT_EQ(files.count("banner.jpg"), 0u);
  EXPECT_EQ(files.count("index.htm"), 1u);
  EXPECT_EQ(files.count("block.jpg"), 1u);
}

TEST_F(Export, TheFolderIsMadeAndBothSeparatorsAreAccepted) {
  const std::string folder = (dir_ / "a").string() + "\\b\\c";
  manager.AsHTML(folder, 0, options);
  EXPECT_TRUE(fs::exists(dir_ / "a" / "b" / "c" / "index.htm"));
}

TEST_F(Export, WmlDeclaresUtf8) {
  manager.GetProto(check)->put_Address4120("UTF-16 gateway");
  manager.AsWML((dir_ / "wap").string(), options);
  EXPECT_EQ(FilesIn(dir_ / "wap"), std::set<std::string>{"index.wml"});
  const std::string wml = ReadFile(dir_ / "wap" / "index.wml");
  EXPECT_THAT(wml, StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
  EXPECT_THAT(wml, HasSubstr("[--] UTF-16 gateway"));

  // A template that declares UTF-16, as the transforms of old did: the
  // declaration is put right, the check's own text is not touched.
  const fs::path data = OwnTemplates();
  ScopedEnv own("CORVANE_DATA_DIR", data.string());
  WriteFile(data / "xslt" / "wml.tree.xsl",
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:output method=\"text\"/><xsl:template match=\"/\">"
            "&lt;?xml version=\"1.0\" encoding=\"UTF-16\"?&gt;&lt;wml&gt;"
            "<xsl:value-of select=\"//Check/Property[@name='Address']/@value\"/>&lt;/wml&gt;"
            "</xsl:template></xsl:stylesheet>");
  manager.AsWML((dir_ / "wap").string(), options);
  EXPECT_EQ(ReadFile(dir_ / "wap" / "index.wml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><wml>UTF-16 gateway</wml>");
}

// The index is made in parts, one per group below the top one, on the
// threads that make the groups' pages; it must read as the index made whole
// (the path taken without the part sheet, or with an index sheet that does
// not mark the parts), and so must the top group's page.
TEST_F(Export, TheIndexMadeInPartsIsTheIndexMadeWhole) {
  Check(kRootGroupId, "top <b>&amp; check");
  const uint32_t mail = Group(kRootGroupId, "Mail & <news>");
  IProtoItem* failed = manager.GetProto(Check(Group(mail, "Relay"), "relay.example.com"));
  failed->put_LastError4125("Connection refused");
  failed->SetStatus(osError);
  manager.GetProto(Check(mail, "imap.example.com"))->SetStatus(osOk);
  manager.GetProto(check)->SetStatus(osOk);
  Group(kRootGroupId, "Empty");
  Check(kRootGroupId, "last.example.com");

  const auto pages = [&](const char* site) {
    manager.AsHTML((dir_ / site).string(), 0, options);
    static const std::regex stamp("[0-9]{2} [A-Z][a-z]{2} [0-9]{4}, [0-9:]{8}");
    return std::regex_replace(ReadFile(dir_ / site / "index.htm"), stamp, "TS") + "\n----\n" +
           std::regex_replace(ReadFile(dir_ / site / "item1.htm"), stamp, "TS");
  };
  const std::string parts = pages("parts");
  EXPECT_THAT(parts, Not(HasSubstr("<!--")));
  // The statuses are left to times.js, the places of the counts marked.
  EXPECT_THAT(parts, Not(HasSubstr("Connection refused")));
  EXPECT_THAT(parts, HasSubstr("<span class=\"counts\" data-counts=\"" + std::to_string(mail) + "\"></span>"));

  const fs::path data = OwnTemplates();
  ScopedEnv own("CORVANE_DATA_DIR", data.string());
  std::string tree = ReadFile(data / "xslt" / "tree.xsl");
  const std::string mark = "match=\"Group[@part]\"";
  ASSERT_NE(tree.find(mark), std::string::npos);
  WriteFile(data / "xslt" / "tree.xsl", tree.replace(tree.find(mark), mark.size(), "match=\"Group[@none]\""));
  EXPECT_EQ(pages("unmarked"), parts);

  fs::remove(data / "xslt" / "tree_part.xsl");
  EXPECT_EQ(pages("whole"), parts);
}

// Pages are made in code only while their sheets are the shipped ones: a
// sheet of the user's own, or a shipped one including a common.xsl of the
// user's own, makes them as it says.
TEST_F(Export, ASheetOfTheUsersOwnMakesItsPages) {
  const fs::path data = OwnTemplates();
  ScopedEnv own("CORVANE_DATA_DIR", data.string());
  const std::string shippedCheck = ReadFile(data / "xslt" / "check.xsl");
  const std::string shippedCommon = ReadFile(data / "xslt" / "common.xsl");
  const std::string footer = "<footer>Corvane network monitor</footer>";
  const std::string footerCall =
      "<xsl:call-template name=\"footer\"><xsl:with-param name=\"live\" select=\"true()\"/></xsl:call-template>";
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  manager.AsHTML((dir_ / "shipped").string(), 0, options);
  EXPECT_THAT(ReadFile(dir_ / "shipped" / "item3.htm"), HasSubstr(footer));

  WriteFile(data / "xslt" / "check.xsl", replaced(shippedCheck, footerCall, "<footer>mine</footer>"));
  manager.AsHTML((dir_ / "own").string(), 0, options);
  EXPECT_THAT(ReadFile(dir_ / "own" / "item3.htm"), HasSubstr("<footer>mine</footer>"));

  WriteFile(data / "xslt" / "check.xsl", shippedCheck);
  const std::string shippedGroup = ReadFile(data / "xslt" / "group.xsl");
  WriteFile(data / "xslt" / "group.xsl", replaced(shippedGroup, footerCall, "<footer>group of mine</footer>"));
  manager.AsHTML((dir_ / "group").string(), 0, options);
  EXPECT_THAT(ReadFile(dir_ / "group" / "item2.htm"), HasSubstr("<footer>group of mine</footer>"));
  EXPECT_THAT(ReadFile(dir_ / "group" / "item3.htm"), HasSubstr(footer));

  WriteFile(data / "xslt" / "group.xsl", shippedGroup);
  WriteFile(data / "xslt" / "common.xsl", replaced(shippedCommon, footer, "<footer>common of mine</footer>"));
  manager.AsHTML((dir_ / "common").string(), 0, options);
  EXPECT_THAT(ReadFile(dir_ / "common" / "item3.htm"), HasSubstr("<footer>common of mine</footer>"));
  EXPECT_THAT(ReadFile(dir_ / "common" / "item2.htm"), HasSubstr("<footer>common of mine</footer>"));

  // Back to the shipped sheets, the pages the user's made are made again.
  WriteFile(data / "xslt" / "common.xsl", shippedCommon);
  manager.AsHTML((dir_ / "common").string(), 0, options);
  EXPECT_EQ(ReadFile(dir_ / "common" / "item3.htm"), ReadFile(dir_ / "shipped" / "item3.htm"));
  EXPECT_EQ(ReadFile(dir_ / "common" / "item2.htm"), ReadFile(dir_ / "shipped" / "item2.htm"));
}

// The pages made in code are made from documents that leave out what they
// do not show (the padding between elements, a group's checks' statistics,
// alerts and dependencies): they are still, byte for byte, what the
// sheets make of the whole documents. Texts of several lines are held as
// an element's text, whose string value the pages show.
TEST_F(Export, PagesMadeInCodeAreThoseTheSheetsMakeOfTheWholeDocuments) {
  const uint32_t mail = Group(kRootGroupId, "Mail");
  const uint32_t relay = Group(mail, "Relay");
  for (uint32_t parent : {web, mail, relay}) {
    IProtoItem* listed = manager.GetProto(Check(parent, "host" + std::to_string(parent) + ".example.com"));
    listed->put_Description4121("first line\nsecond line");
    listed->put_Status4540(osError);
    listed->put_LastError4125("Connection refused");
    id_collection deps;
    deps.Insert(check);
    listed->SetDepsOk(deps);
  }
  manager.GetProto(check)->put_Description4121("one line");
  const uint32_t program = Check(relay, "program.example.com", otExternal);
  dynamic_cast<_data::ExternalData*>(manager.GetProto(program))->put_Command4206("run this\nand that");
  manager.AsHTML((dir_ / "code").string(), 0, options);

  // The same sheets, told apart from the shipped ones by a comment: the
  // code leaves every page to them.
  const fs::path data = OwnTemplates();
  ScopedEnv own("CORVANE_DATA_DIR", data.string());
  for (const char* sheet : {"check.xsl", "group.xsl", "tree_part.xsl", "common.xsl"}) {
    std::string text = ReadFile(data / "xslt" / sheet);
    text.insert(text.find("?>") + 2, "\n<!-- the user's own -->");
    WriteFile(data / "xslt" / sheet, text);
  }
  manager.AsHTML((dir_ / "sheets").string(), 0, options);
  size_t pages = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "code")) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".htm" || name == "log.htm") continue;
    EXPECT_EQ(ReadFile(entry.path()), ReadFile(dir_ / "sheets" / name)) << name;
    ++pages;
  }
  EXPECT_GE(pages, 8u);
  EXPECT_THAT(ReadFile(dir_ / "code" / ("item" + std::to_string(program) + ".htm")),
              HasSubstr("<pre class=\"text\">run this\nand that"));
}

// An index sheet of the user's own is given the whole tree, every check
// with its status: the sections made apart (which leave the statuses to
// times.js) are the shipped index's alone.
TEST_F(Export, AnIndexSheetOfTheUsersOwnGetsTheWholeTree) {
  const uint32_t mail = Group(kRootGroupId, "Mail");
  for (uint32_t parent : {web, mail, Group(mail, "Relay")}) {
    IProtoItem* failed = manager.GetProto(Check(parent, "down.example.com"));
    failed->put_LastError4125("Connection refused");
    failed->SetStatus(osError);
  }
  const fs::path data = OwnTemplates();
  ScopedEnv own("CORVANE_DATA_DIR", data.string());
  std::string tree = ReadFile(data / "xslt" / "tree.xsl");
  const std::string tiles = "<xsl:call-template name=\"noscript\"/>";
  ASSERT_NE(tree.find(tiles), std::string::npos);
  WriteFile(data / "xslt" / "tree.xsl",
            tree.replace(tree.find(tiles), tiles.size(),
                         "<p>errors: <xsl:value-of select=\"count(//Check[Status/@value = 'Error'])\"/></p>"));
  manager.AsHTML((dir_ / "site").string(), 0, options);
  EXPECT_THAT(ReadFile(dir_ / "site" / "index.htm"), HasSubstr("<p>errors: 3</p>"));
}

TEST_F(Export, PagesReplaceTheOldOnesTogetherOrNotAtAll) {
  WriteFile(dir_ / "a.htm", "old a");
  {
    bastrel::AtomicFileBatch batch;
    batch.Add((dir_ / "a.htm").string(), "new a");
    batch.Add((dir_ / "b.htm").string(), "new b");
    EXPECT_EQ(ReadFile(dir_ / "a.htm"), "old a");
    EXPECT_FALSE(fs::exists(dir_ / "b.htm"));
  }
  // Dropped without Commit: the old file, and no temporaries.
  EXPECT_EQ(FilesIn(dir_), std::set<std::string>{"a.htm"});

  bastrel::AtomicFileBatch batch;
  batch.Add((dir_ / "a.htm").string(), "new a");
  batch.Add((dir_ / "b.htm").string(), "new b");
  batch.Commit();
  EXPECT_EQ(ReadFile(dir_ / "a.htm"), "new a");
  EXPECT_EQ(ReadFile(dir_ / "b.htm"), "new b");
  EXPECT_EQ(FilesIn(dir_), (std::set<std::string>{"a.htm", "b.htm"}));
  EXPECT_THROW(batch.Add((dir_ / "missing" / "c.htm").string(), "c"), bastrel::SystemError);
}

TEST(ExportDocument, APartOfADocumentBecomesTheWholeOfIt) {
  _data::XmlSaver saver("Checks");
  saver.AddTimeStampNode();
  saver.AddNodePush("Group");
  saver.SetProperty("id", 1u);
  saver.AddNodePush("Check");
  saver.NodePop();
  EXPECT_THAT(ErrorText([&] { saver.KeepChild("Group"); }), HasSubstr("not finalized"));
  saver.NodePop();
  saver.Finalize();
  EXPECT_THAT(ErrorText([&] { saver.KeepChild("Logs"); }), HasSubstr("no such element"));
  saver.KeepChild("Group");
  const std::string text = saver.AsText();
  EXPECT_THAT(text, StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Group id=\"1\">"));
  EXPECT_THAT(text, HasSubstr("<Check/>"));
  EXPECT_THAT(text, Not(HasSubstr("TimeStamp")));
}

// Web (2) holds the check 3 and the group Inner (4) with the check 5.
class Report : public Export {
 protected:
  Report() {
    inner = Group(web, "Inner");
    deep = Check(inner, "db.example.com");
    top = Check(kRootGroupId, "gateway");
  }
  uint32_t inner = 0;
  uint32_t deep = 0;
  uint32_t top = 0;
};

TEST_F(Report, OnlyTheGroupsOwnChecksUnlessRecursive) {
  manager.ReportHTML(nullptr, nullptr, (dir_ / "flat").string(), 0, options, web, false);
  EXPECT_EQ(FilesIn(dir_ / "flat"),
            (std::set<std::string>{"banner.jpg", "main.css", "report.htm", "report_item3.htm"}));
  const std::string flat = ReadFile(dir_ / "flat" / "report.htm");
  EXPECT_THAT(flat, HasSubstr("Groups\\Web\\www.example.com"));
  EXPECT_THAT(flat, Not(HasSubstr("db.example.com")));
  EXPECT_THAT(flat, HasSubstr("All Time"));

  manager.ReportHTML(nullptr, nullptr, (dir_ / "deep").string(), 0, options, web, true);
  EXPECT_EQ(FilesIn(dir_ / "deep"),
            (std::set<std::string>{"banner.jpg", "main.css", "report.htm", "report_item3.htm", "report_item5.htm"}));
  EXPECT_THAT(ReadFile(dir_ / "deep" / "report.htm"), HasSubstr("Groups\\Web\\Inner\\db.example.com"));
  EXPECT_THAT(ReadFile(dir_ / "deep" / "report_item5.htm"), HasSubstr("Groups\\Web\\Inner\\db.example.com"));

  // No group named: the root's.
  manager.ReportHTML(nullptr, nullptr, (dir_ / "root").string(), 0, options, kNoParent, false);
  EXPECT_EQ(FilesIn(dir_ / "root").count("report_item6.htm"), 1u);
  EXPECT_EQ(FilesIn(dir_ / "root").count("report_item3.htm"), 0u);
}

TEST_F(Report, ThePeriodAndTheStatusChangesOfACheck) {
  IProtoItem* db = manager.GetProto(deep);
  // After the check's first history event, which was stamped when it was made.
  const time_t start = time(nullptr) + 100;
  time_t now = start;
  db->SetClock([&now] { return now; });
  db->statStart();
  now = start + 600;
  db->statOnFailure();
  now = start + 900;
  db->statOnRestore();
  now = start + 1200;

  const bastrel::CTime from(start);
  const bastrel::CTime to(start + 1200);
  manager.ReportHTML(&from, &to, (dir_ / "r").string(), 0, options, inner, false);
  const std::string summary = ReadFile(dir_ / "r" / "report.htm");
  const std::string period = GlobalManager::GetReportPeriodStr(&from, &to);
  EXPECT_THAT(summary, HasSubstr("<div class=\"period\">" + period + "</div>"));
  EXPECT_THAT(summary, HasSubstr("<td data-label=\"Failed for\">min:05 sec:00</td>"));
  EXPECT_THAT(summary, HasSubstr("25% OK"));
  const std::string detail = ReadFile(dir_ / "r" / "report_item5.htm");
  EXPECT_THAT(detail, HasSubstr(period));
  EXPECT_THAT(detail, HasSubstr("<td class=\"nowrap\" data-label=\"Duration\">min:05 sec:00</td>"));
  EXPECT_THAT(detail, HasSubstr("class=\"pill err\""));
}

// A fixture of known statistics, read at a fixed now: www was OK all of its
// 1 day 17 h 36 min; db was made ten days ago, failed three days ago for a
// day and was OK around it. The report's period length is the period's,
// each check's shares are over what its history covers of the period.
TEST_F(Report, ThePeriodLengthAndTheSharesAreWhatTheDataSays) {
  const int64_t day = 86400;
  const time_t now = time(nullptr) + 30 * day;  // after the events the checks were made with
  const auto history = [&](uint32_t id, const std::vector<std::pair<int64_t, ObjectStatus>>& events) {
    IProtoItem* item = manager.GetProto(id);
    item->SetClock([now] { return now; });
    _data::Archive out;
    out << static_cast<uint32_t>(events.size());
    for (const auto& [ago, status] : events) out << static_cast<int32_t>(now - ago) << static_cast<uint32_t>(status);
    _data::Archive in(out.Bytes());
    item->IStatistics::Load(in);
  };
  // As saved right now: each record ends where what is known of it ends.
  history(check, {{149760, osOk}, {0, osNotChecked}});
  history(deep, {{10 * day, osNotChecked}, {10 * day - 60, osOk}, {3 * day, osError}, {2 * day, osOk}, {0, osNotChecked}});

  struct Case {
    const char* name;
    std::optional<int64_t> fromAgo, toAgo;  // none: all time
    const char* length;
    const char* wwwShare;
    const char* dbShare;
  };
  const Case cases[] = {
      // Last 7 days, an hour into today.
      {"last 7 days", 6 * day + 3600, -23 * 3600, "days:6 hours:01 min:00", "100% OK", "83.4% OK"},
      {"all time", std::nullopt, std::nullopt, "days:10 hours:00 min:00", "100% OK", "90% OK"},
      {"a day before www was made", 5 * day, 4 * day, "days:1 hours:00 min:00", "0% OK", "100% OK"},
      {"the day db failed", 3 * day, 2 * day, "days:1 hours:00 min:00", "0% OK", "0% OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bastrel::CTime from(c.fromAgo ? now - *c.fromAgo : 0);
    const bastrel::CTime to(c.toAgo ? now - *c.toAgo : 0);
    const fs::path folder = dir_ / "shares";
    manager.ReportHTML(c.fromAgo ? &from : nullptr, c.toAgo ? &to : nullptr, folder.string(), 0, options, web, true);
    const std::string summary = ReadFile(folder / "report.htm");
    EXPECT_THAT(summary, HasSubstr(std::string("Period length ") + c.length + "."));
    const auto row = [&](uint32_t id) {
      const size_t at = summary.find(bastrel::Format("report_item%u.htm", id));
      return at == std::string::npos ? std::string() : summary.substr(at, summary.find("</tr>", at) - at);
    };
    EXPECT_THAT(row(check), HasSubstr(std::string(">") + c.wwwShare + "<"));
    EXPECT_THAT(row(deep), HasSubstr(std::string(">") + c.dbShare + "<"));
  }
}

TEST_F(Report, AnAbsentGroupOrACheckIsRefusedBeforeAnythingIsWritten) {
  EXPECT_THAT(ErrorText([&] { manager.ReportHTML(nullptr, nullptr, (dir_ / "x").string(), 0, options, 77, true); }),
              HasSubstr("GlobalManager::GetGroup - item not found"));
  EXPECT_THAT(ErrorText([&] { manager.ReportHTML(nullptr, nullptr, (dir_ / "x").string(), 0, options, check, true); }),
              HasSubstr("GlobalManager::GetGroup - item is not group"));
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

// ---- the export lock and autosave ----

class ExportEvents : public Export {
 protected:
  ExportEvents() { manager.listener = &events; }
  ~ExportEvents() override { manager.listener = nullptr; }
  std::vector<std::string> Commands() {
    item_test::DispatchAll(manager);
    std::vector<std::string> commands;
    for (const std::string& event : events.Take()) {
      if (event.rfind("command", 0) == 0) commands.push_back(event);
    }
    return commands;
  }
  item_test::RecordingListener events;
};

TEST_F(ExportEvents, AStateChangeDuringAnExportStillAsksForOneSave) {
  Commands();
  IProtoItem* http = manager.GetProto(check);
  {
    GlobalManager::ExportLock outer(manager);
    {
      GlobalManager::ExportLock inner(manager);
      http->SetState(stStarted, true);
    }
    EXPECT_TRUE(Commands().empty());
  }
  EXPECT_EQ(Commands(), std::vector<std::string>{"command 1 0"});

  // Nothing changed: no request.
  manager.BlockAutoSave(false);
  manager.AsHTML((dir_ / "site").string(), 0, options);
  { GlobalManager::ExportLock lock(manager); }
  EXPECT_TRUE(Commands().empty());

  // A request already waiting is not repeated.
  http->SetState(stStopped, true);
  EXPECT_EQ(Commands(), std::vector<std::string>{"command 1 0"});
  {
    GlobalManager::ExportLock lock(manager);
    http->SetState(stStarted, true);
  }
  EXPECT_TRUE(Commands().empty());
}

TEST_F(Export, ChecksMayChangeWhileTheSiteIsWritten) {
  IProtoItem* http = manager.GetProto(check);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; !done.load(); ++i) {
      http->SetStatus(i % 2 ? osOk : osError);
      http->put_LastError4125(i % 2 ? "Success" : "Request timed out");
      Logger::LogEvent('C', "Http", std_error::SEVERITY_ERROR, i, "tick", 0, check);
    }
  });
  for (int i = 0; i < 3; ++i) manager.AsHTML((dir_ / "site").string(), 0, options);
  done.store(true);
  worker.join();
  EXPECT_THAT(ReadFile(dir_ / "site" / "item3.htm"), HasSubstr("www.example.com"));
  for (const std::string& name : FilesIn(dir_ / "site")) EXPECT_THAT(name, Not(HasSubstr(".tmp-")));
}

// The inode of every file of a folder: a file an export left alone keeps its own.
std::map<std::string, ino_t> Inodes(const fs::path& folder) {
  std::map<std::string, ino_t> found;
  for (const std::string& name : FilesIn(folder)) {
    struct stat st {};
    ::stat((folder / name).c_str(), &st);
    found[name] = st.st_ino;
  }
  return found;
}

// times.js without what moves on by the second: the export's own time and
// the spans of the statistics (each check's last check, status and error
// stay).
std::string WithoutStamp(const std::string& text) {
  static const std::regex stamp("var s = \"[^\"]*\""),
      spans("(\\d+:\\[\"[^\"]*\",\"[^\"]*\",\"(?:[^\"\\\\]|\\\\.)*\")[^\\]]*\\]");
  return std::regex_replace(std::regex_replace(text, stamp, "var s = \"TS\""), spans, "$1]");
}

// A later export over the site replaces only the pages whose bytes changed
// (the others keep their files), and leaves the site what an export into an
// empty folder writes (times.js but for what moves on by the second). A
// check changing state changes its own page and times.js, which carries the
// statuses the lists of checks (the index, the group pages) leave out: those
// keep their files.
TEST_F(Export, ALaterExportReplacesOnlyThePagesThatChanged) {
  const uint32_t other = Group(kRootGroupId, "Mail");
  const uint32_t quiet = Check(other, "mail.example.com");
  const uint32_t top = Check(kRootGroupId, "top.example.com");
  const fs::path site = dir_ / "site", full = dir_ / "full";
  const std::string page = "item" + std::to_string(check) + ".htm";
  manager.AsHTML(site.string(), 0, options);
  const std::map<std::string, ino_t> before = Inodes(site);
  for (uint32_t id : {check, top}) {
    IProtoItem* changed = manager.GetProto(id);
    changed->put_LastError4125("Connection refused");
    changed->SetStatus(osError);
  }
  manager.AsHTML(site.string(), 0, options);
  manager.AsHTML(full.string(), 0, options);
  const std::map<std::string, ino_t> after = Inodes(site);
  ASSERT_EQ(FilesIn(site), FilesIn(full));
  for (const std::string& name : FilesIn(full)) {
    if (name == "times.js") {
      EXPECT_EQ(WithoutStamp(ReadFile(site / name)), WithoutStamp(ReadFile(full / name)));
    } else {
      EXPECT_EQ(ReadFile(site / name), ReadFile(full / name)) << name;
    }
  }
  EXPECT_THAT(ReadFile(site / "times.js"), HasSubstr("Connection refused"));
  for (const std::string& name : {page, "item" + std::to_string(top) + ".htm", std::string("times.js")})
    EXPECT_NE(before.at(name), after.at(name)) << name << " kept its file";
  for (const std::string& name :
       {"item" + std::to_string(quiet) + ".htm", "item" + std::to_string(other) + ".htm", std::string("main.css"),
        std::string("log.htm"), std::string("index.htm"), "item" + std::to_string(web) + ".htm",
        "item" + std::to_string(kRootGroupId) + ".htm"})
    EXPECT_EQ(before.at(name), after.at(name)) << name << " was written again";
}

// A pass changes a check's last check time, and the clock moves on between
// two exports; neither is held by a page, so a later export with no other
// change writes times.js alone.
TEST_F(Export, TimesThatMoveOnAreInTimesJsAloneAndTheOtherPagesStay) {
  const uint32_t quiet = Check(Group(kRootGroupId, "Mail"), "mail.example.com");
  IProtoItem* checked = manager.GetProto(check);
  checked->SetStatus(osOk);
  checked->SetLastCheckTime(1700000000);
  const fs::path site = dir_ / "site";
  manager.AsHTML(site.string(), 0, options);
  const std::map<std::string, ino_t> before = Inodes(site);
  const std::string page = ReadFile(site / ("item" + std::to_string(check) + ".htm"));
  EXPECT_THAT(page, HasSubstr("<span data-last=\"" + std::to_string(check) + "\"></span>"));
  EXPECT_THAT(page, HasSubstr("<div data-stats=\"" + std::to_string(check) + "\"></div>"));
  EXPECT_THAT(page, HasSubstr("<span id=\"updated\"></span>"));
  EXPECT_THAT(page, HasSubstr("<script src=\"times.js\"></script></body>"));
  EXPECT_THAT(ReadFile(site / ("item" + std::to_string(quiet) + ".htm")),
              HasSubstr("<span class=\"muted\">never</span>"));
  static const std::regex time("[0-9]{2} [A-Z][a-z]{2} [0-9]{4}, [0-9:]{8}");
  for (const std::string& name : FilesIn(site)) {
    if (name != "times.js") {
      EXPECT_FALSE(std::regex_search(ReadFile(site / name), time)) << name;
    }
  }

  checked->SetLastCheckTime(1700000060);
  manager.AsHTML(site.string(), 0, options);
  const std::map<std::string, ino_t> after = Inodes(site);
  for (const auto& [name, inode] : after) {
    if (name != "times.js") {
      EXPECT_EQ(inode, before.at(name)) << name << " was written again";
    }
  }
  const std::string times = ReadFile(site / "times.js");
  EXPECT_THAT(times, HasSubstr(std::to_string(check) + ":[\"14 Nov 2023, 22:14:20\","));
  EXPECT_THAT(times, Not(HasSubstr("22:13:20")));
  EXPECT_THAT(times, HasSubstr("var x = \"\";"));

  // The export at a stop makes no page again either: times.js alone says
  // when the monitoring stopped.
  manager.AsHTML(site.string(), 0, options, 1700000120);
  std::map<std::string, ino_t> stopped = Inodes(site);
  EXPECT_NE(stopped["times.js"], after.at("times.js"));
  stopped["times.js"] = after.at("times.js");
  EXPECT_EQ(stopped, after) << "only times.js is written";
  EXPECT_THAT(ReadFile(site / "times.js"), HasSubstr("var x = \"14 Nov 2023, 22:15:20\";"));
}

// Whatever a page shows, a change of it makes the page again: after each
// change the site is byte for byte what a full export into an empty folder
// writes (times.js but for the export's own time).
TEST_F(Export, EachKindOfChangeMakesItsPagesAgainAsAFullExportWould) {
  const uint32_t mail = Group(kRootGroupId, "Mail");
  const uint32_t relay = Group(mail, "Relay");
  const uint32_t smtp = Check(relay, "smtp.example.com", otPort);
  const uint32_t imap = Check(mail, "imap.example.com");
  IProtoItem* top = manager.GetProto(Check(kRootGroupId, "top.example.com"));
  IProtoItem* front = manager.GetProto(check);
  IProtoItem* port = manager.GetProto(smtp);
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"nothing", [] {}},
      {"a status", [&] { port->SetStatus(osError); }},
      {"the last error", [&] { port->put_LastError4125("Connection refused"); }},
      {"the first check", [&] { port->SetLastCheckTime(1700000000); }},
      {"a status at the top", [&] { top->SetStatus(osAlertingOnFail); }},
      {"an error at the top", [&] { top->put_LastError4125("Host unreachable"); }},
      {"an address", [&] { port->put_Address4120("mx.example.com"); }},
      {"a check held", [&] { port->put_State4541(stHold); }},
      {"a description", [&] { front->put_Description4121("Front page"); }},
      {"a setting", [&] { front->put_Interval4122(300); }},
      {"a state", [&] { front->put_State4541(stStarted); }},
      {"a group's name", [&] { manager.GetGroup(relay)->put_name("Outbound relay"); }},
      {"an alert", [&] { front->GetAlerts().Add(atSyslog); }},
      {"a dependency",
       [&] {
         id_collection deps;
         deps.Insert(imap);
         port->SetDepsOk(deps);
       }},
      {"an event of a check",
       [&] {
         Logger::LogItem event('C', "Port", std_error::SEVERITY_ERROR, 5, "refused", 0, smtp,
                               Logger::LogItem::Clock::now());
         manager.GetRecentLog().LogEvent(&event);
       }},
      {"a new check", [&] { Check(relay, "backup.example.com"); }},
      {"a new check at the top", [&] { Check(kRootGroupId, "edge.example.com"); }},
      {"the host of a check at the top", [&] { top->put_Address4120("top2.example.com"); }},
      {"a check gone", [&] { manager.DeleteItem(imap); }},
  };
  const fs::path site = dir_ / "site", full = dir_ / "full";
  for (const auto& c : cases) {
    c.change();
    manager.AsHTML(site.string(), 0, options);
    fs::remove_all(full);
    manager.AsHTML(full.string(), 0, options);
    for (const std::string& name : FilesIn(full)) {
      const std::string made = ReadFile(site / name), whole = ReadFile(full / name);
      if (name == "times.js") {
        EXPECT_EQ(WithoutStamp(made), WithoutStamp(whole)) << c.what;
      } else {
        EXPECT_EQ(made, whole) << c.what << ": " << name;
      }
    }
  }
}

// times.js holds one entry for each check, however many there are (their
// texts are kept in blocks of some tens of kilobytes, written side by side
// as far as they lie one after another), and a valid list: no separator
// missing or left over at the end.
TEST_F(Export, TimesJsHoldsEachCheckOnceWhateverItsSize) {
  std::set<std::string> ids = {std::to_string(check)};
  for (int i = 0; i < 900; ++i) ids.insert(std::to_string(Check(kRootGroupId, "host" + std::to_string(i))));
  const fs::path site = dir_ / "site";
  manager.AsHTML(site.string(), 0, options);
  const std::string times = ReadFile(site / "times.js");
  const size_t open = times.find("var c = {\n"), close = times.find("\n};", open);
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(close, std::string::npos);
  const std::string list = times.substr(open + 10, close - open - 10);
  ASSERT_GT(list.size(), 64u * 1024) << "the entries fit in one block";
  static const std::regex entry("([0-9]+):\\[\"[^\"]*\"(,\"[^\"]*\")*\\]");
  std::set<std::string> found;
  size_t count = 0;
  for (size_t at = 0; at <= list.size(); ++count) {
    size_t end = list.find(",\n", at);
    if (end == std::string::npos) end = list.size();
    std::smatch match;
    const std::string text = list.substr(at, end - at);
    ASSERT_TRUE(std::regex_match(text, match, entry)) << text;
    found.insert(match[1]);
    at = end + 2;
  }
  EXPECT_EQ(count, ids.size());
  EXPECT_EQ(found, ids);
}

// A page taken away or changed by hand since the last export is written again.
TEST_F(Export, APageChangedOutsideTheExportIsWrittenAgain) {
  const fs::path site = dir_ / "site";
  manager.AsHTML(site.string(), 0, options);
  const std::map<std::string, std::string> pages = {{"index.htm", ReadFile(site / "index.htm")},
                                                    {"item3.htm", ReadFile(site / "item3.htm")},
                                                    {"item2.htm", ReadFile(site / "item2.htm")}};
  fs::remove(site / "index.htm");
  WriteFile(site / "item3.htm", "spoiled");
  WriteFile(site / "item2.htm.new", "x");
  fs::rename(site / "item2.htm.new", site / "item2.htm");
  manager.AsHTML(site.string(), 0, options);
  for (const auto& [name, text] : pages) EXPECT_EQ(ReadFile(site / name), text) << name;
}

// Exports killed half-way leave one temporary per page; the next export
// clears them from the start, those of pages it does not write too. Those
// of a process that runs (this one, or init's number) stay.
TEST_F(Export, TemporariesOfKilledExportsGoWithTheNextExport) {
  const fs::path site = dir_ / "site";
  fs::create_directories(site);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  const std::string gone = std::to_string(child);
  const std::string stale[] = {"index.htm.tmp-" + gone + "-1", "item999.htm.tmp-" + gone + "-2",
                               "report_item3.htm.tmp-" + gone + "-3"};
  const std::string kept[] = {"item999.htm.tmp-1-4", "item999.htm.tmp-" + std::to_string(::getpid()) + "-5"};
  for (const std::string& name : stale) WriteFile(site / name, "half");
  for (const std::string& name : kept) WriteFile(site / name, "under way");

  manager.AsHTML(site.string(), 0, options);
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(site / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(site / name)) << name;
}

// A page that cannot be written is named in the export's error; the other
// pages stay as they were.
TEST_F(Export, AnExportErrorNamesThePageThatFailed) {
  const fs::path site = dir_ / "site";
  fs::create_directories(site / "item3.htm");
  try {
    manager.AsHTML(site.string(), 0, options);
    ADD_FAILURE() << "exported";
  } catch (const bastrel::SystemError& error) {
    EXPECT_THAT(error.Message(), HasSubstr("\"" + (site / "item3.htm").string() + "\" cannot be written."));
  }
  EXPECT_FALSE(fs::exists(site / "index.htm"));
}

}  // namespace
