/*
 * Checks how property bags and nested elements become XML text, how that text is turned into HTML
 * by a style sheet, and how an export's template and page files are read, copied and written.
 * Documents are built by pushing an element, setting its attributes or saving a bag into it, and
 * popping it; Finalize ends the building. One fixture pins the time zone so that formatted times
 * can be compared exactly. A second one adds a temporary folder tree and points the data folder
 * variable at it for the length of each test.
 */
#include "core/model/xml_saver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "system/system_error.h"

namespace {

using namespace _data;

// Reads in binary mode, so comparisons see the exact bytes. A file that cannot be opened gives an
// empty string, which then shows up as a mismatch.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The stream closes on return, so the text is on disk before the
// tested code opens the file.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A bag with differently typed properties, whose values are picked to show where formatting could
// go wrong. The number given at registration is the key the setters use and the id in the XML.
class Settings : public BaseData {
 public:
  Settings() {
    RegisterNumber("Level", 1, ptByte, false);
    RegisterNumber("Offset", 2, ptShort, false);
    RegisterNumber("Count", 3, ptLong, false);
    RegisterNumber("Ratio", 4, ptFloat, false);
    RegisterNumber("Scale", 5, ptDouble, false);
    RegisterNumber("Started", 6, ptTime, false);
    // Never set, so that an unset time is seen to give an empty value and not a date in 1970.
    RegisterNumber("Never", 7, ptTime, false);
    RegisterBool("Enabled", 8);
    RegisterString("Host", 20, "a<b & \"c\"", -1, false);
    RegisterString("Script", 21, "one\ntwo", -1, false);
    // Above 127, so a byte treated as signed would come out as -56.
    SetByte(1, 200);
    SetShort(2, -2);
    SetLong(3, 60);
    // As a double this float is about 0.100000001; the expected "0.1" needs formatting at float
    // precision.
    SetFloat(4, 0.1f);
    SetDouble(5, 2.5);
    // One day plus 1 h 2 min 3 s after the epoch: 3723 = 3600 + 120 + 3, hence "02 Jan 1970,
    // 01:02:03".
    SetTime(6, 86400 + 3723);
    SetBool(8, true);
  }
};

class XmlSaverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Times are printed as local time; tzset makes the C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(XmlSaverTest, BagAsXmlIsTheExpectedText) {
  XmlSaver saver("Checks");
  saver.AddNodePush("Check");
  saver.SetProperty("name", "web");
  // The bag writes its Property elements into the element that is open now, so this has to stand
  // between the push and the pop.
  Settings().SaveXML(saver);
  saver.NodePop();
  saver.Finalize();

  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Checks>\n"
      "\t<Check name=\"web\">\n"
      "\t\t<Property id=\"1\" name=\"Level\" type=\"0\" value=\"200\"/>\n"
      "\t\t<Property id=\"2\" name=\"Offset\" type=\"1\" value=\"-2\"/>\n"
      "\t\t<Property id=\"3\" name=\"Count\" type=\"2\" value=\"60\"/>\n"
      "\t\t<Property id=\"4\" name=\"Ratio\" type=\"3\" value=\"0.1\"/>\n"
      "\t\t<Property id=\"5\" name=\"Scale\" type=\"4\" value=\"2.5\"/>\n"
      "\t\t<Property id=\"6\" name=\"Started\" type=\"time\" value=\"02 Jan 1970, 01:02:03\"/>\n"
      "\t\t<Property id=\"7\" name=\"Never\" type=\"time\" value=\"\"/>\n"
      "\t\t<Property id=\"8\" name=\"Enabled\" type=\"6\" value=\"1\"/>\n"
      "\t\t<Property id=\"20\" name=\"Host\" type=\"bstr\" value=\"a&lt;b &amp; &quot;c&quot;\"/>\n"
      // A text of several lines is the element's text as it stands.
      "\t\t<Property id=\"21\" name=\"Script\" type=\"bstr\" value=\"__text__\">one\ntwo</Property>\n"
      "\t</Check>\n"
      "</Checks>\n";
  EXPECT_EQ(saver.AsText(), expected);
}

TEST_F(XmlSaverTest, IndentationFollowsTheOpenLevels) {
  XmlSaver empty("Checks");
  EXPECT_EQ(empty.AsText(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Checks/>\n");
  empty.Finalize();
  EXPECT_EQ(empty.AsText(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Checks/>\n");
  // A finalized document accepts no more pops or pushes.
  EXPECT_THROW(empty.NodePop(), std_error::InternalError);
  EXPECT_THROW(empty.AddNodePush("Late"), std_error::InternalError);

  XmlSaver saver("Root");
  EXPECT_EQ(saver.GetPadding(), "\n");
  EXPECT_EQ(saver.GetDepth(), 1);
  saver.AddNodePush("A");
  saver.AddNodePush("B");
  saver.AddNodePush("C");
  // Padding is a line break and one tab for each level below the root, while the depth counts the
  // root too: three pushes give three tabs and depth 4.
  EXPECT_EQ(saver.GetPadding(), "\n\t\t\t");
  EXPECT_EQ(saver.GetDepth(), 4);
  saver.NodePop();
  saver.NodePop();
  saver.NodePop();
  EXPECT_EQ(saver.GetPadding(), "\n");
  EXPECT_EQ(saver.GetDepth(), 1);
  saver.AddNodePush("D");  // lands in the root again
  saver.NodePop();
  saver.Finalize();
  EXPECT_EQ(saver.AsText(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Root>\n\t<A>\n\t\t<B>\n\t\t\t<C/>\n\t\t</B>\n\t</A>\n\t<D/>\n</Root>\n");
}

TEST_F(XmlSaverTest, TimeStampCopiesAndTexts) {
  XmlSaver saver("Logs");
  XmlSaver copy(saver);  // shares the document
  copy.put_SaveAlertDescPROP_XML_SAVE_ALERT_DESC(true);
  EXPECT_FALSE(saver.get_SaveAlertDescPROP_XML_SAVE_ALERT_DESC());  // options are the copy's own
  copy.AddTimeStampNode();
  copy.AddNodePush("Log");
  // Bytes from an old Windows-1252 file, and a control character XML cannot carry.
  copy.SetProperty("Message", std::string("caf\xE9 \x80 \x01"));
  // The largest 32-bit value would read -1 if it passed through a signed int.
  copy.SetProperty("Code", static_cast<uint32_t>(4294967295u));
  copy.SetProperty("Delta", int64_t{-7});
  copy.SetProperty("Big", 1e20);
  copy.NodePop();

  // Read from the original although the copy did the writing, and without Finalize: the text is
  // available while the document is still open.
  const std::string text = saver.AsText();
  // 11 is the length of "<TimeStamp>".
  std::string stamp = text.substr(text.find("<TimeStamp>") + 11);
  stamp = stamp.substr(0, stamp.find('<'));
  char day[3], month[4];
  int year, h, m, s;
  EXPECT_EQ(sscanf(stamp.c_str(), "%2s %3s %d, %d:%d:%d", day, month, &year, &h, &m, &s), 6) << stamp;
  // The time stamp's text is the time alone, without the indentation.
  EXPECT_NE(text.find("\t<TimeStamp>" + stamp + "</TimeStamp>\n"), std::string::npos) << text;
  // E9 becomes é and 80 the euro sign, both as UTF-8; the control character becomes U+FFFD, the
  // replacement character.
  EXPECT_NE(text.find("<Log Message=\"caf\xC3\xA9 \xE2\x82\xAC \xEF\xBF\xBD\" Code=\"4294967295\" Delta=\"-7\" "
                      "Big=\"1E+20\"/>"),
            std::string::npos)
      << text;
}

TEST_F(XmlSaverTest, OptionsStartAsDocumented) {
  XmlSaverData options;
  EXPECT_TRUE(options.get_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS());
  EXPECT_TRUE(options.get_SaveDependenciesPROP_XML_SAVE_DEPENDS());
  EXPECT_TRUE(options.get_SaveAlertsPROP_XML_SAVE_ALERTS());
  EXPECT_FALSE(options.get_SaveAlertDescPROP_XML_SAVE_ALERT_DESC());
  EXPECT_TRUE(options.get_SaveStatPROP_XML_SAVE_STATISTICS());
  EXPECT_EQ(options.GetPropertyName(PROP_XML_SAVE_STATISTICS), "SaveStat");
  options.put_SaveStatPROP_XML_SAVE_STATISTICS(false);
  // A copy takes the current values, not the defaults.
  XmlSaverData copy(options);
  EXPECT_FALSE(copy.get_SaveStatPROP_XML_SAVE_STATISTICS());
}

// Gives each Check a heading with its name and a table with one row per Property.
const char* kTemplate = R"(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html"/>
<xsl:template match="/Checks">
<html><body><xsl:for-each select="Check"><h1><xsl:value-of select="@name"/></h1><table><xsl:for-each select="Property"><tr><td><xsl:value-of select="@name"/></td><td><xsl:value-of select="@value"/></td></tr></xsl:for-each></table></xsl:for-each></body></html>
</xsl:template>
</xsl:stylesheet>
)";

TEST_F(XmlSaverTest, XslTransformGivesTheExpectedHtml) {
  XmlSaver saver("Checks");
  saver.AddNodePush("Check");
  saver.SetProperty("name", "web");
  BaseData bag;
  bag.RegisterString("Host", 20, "a<b", -1, false);
  // Registered last and with the higher id, yet expected as the first row: the bag writes this
  // number ahead of the string.
  bag.RegisterIPPort("Port", 21, 8080);
  bag.SaveXML(saver);
  saver.NodePop();
  saver.Finalize();

  // The html output method puts block elements on lines of their own.
  EXPECT_EQ(saver.ApplyXSL(kTemplate),
            "<html><body>\n<h1>web</h1>\n<table>\n"
            "<tr>\n<td>Port</td>\n<td>8080</td>\n</tr>\n"
            "<tr>\n<td>Host</td>\n<td>a&lt;b</td>\n</tr>\n"
            "</table>\n</body></html>\n");
}

TEST_F(XmlSaverTest, BadStyleSheetsAreRefused) {
  XmlSaver saver("Checks");
  // Broken XML, no text at all, and sound XML that is no style sheet: each must give the same
  // fatal error.
  const char* sheets[] = {"<xsl:stylesheet", "", "<notxsl/>"};
  for (const char* sheet : sheets) {
    SCOPED_TRACE(sheet);
    try {
      saver.ApplyXSL(sheet);
      FAIL();
    } catch (const std_error::Error& e) {
      EXPECT_STREQ(e.Message(), "Failed to parse XSL template.");
      EXPECT_EQ(e.Severity(), std_error::SEVERITY_FATAL);
    }
  }
}

// xsl:document asks the processor for an extra output file. The target's folder exists, so a
// missing file afterwards means the write was refused, not that the path was bad.
TEST_F(XmlSaverTest, StyleSheetsMayNotWriteFiles) {
  char pattern[] = "/tmp/xslwrite.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string target = std::string(pattern) + "/written.txt";
  const std::string sheet =
      "<xsl:stylesheet version=\"1.1\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
      "<xsl:template match=\"/\"><xsl:document href=\"" +
      target +
      "\">x</xsl:document></xsl:template>"
      "</xsl:stylesheet>";
  XmlSaver saver("Checks");
  EXPECT_THROW(saver.ApplyXSL(sheet.c_str()), std_error::Error);
  struct stat st {};
  EXPECT_NE(stat(target.c_str(), &st), 0);
  std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
}

class ExportFilesTest : public XmlSaverTest {
 protected:
  void SetUp() override {
    // This override hides the base version, so the time zone is set only through this call.
    XmlSaverTest::SetUp();
    // mkdtemp replaces the X's in place and so needs a writable array.
    char pattern[] = "/tmp/xmlfiles.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_EQ(mkdir((root_ + "/data").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ + "/data/xslt").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ + "/out").c_str(), 0755), 0);
    setenv("CORVANE_DATA_DIR", (root_ + "/data").c_str(), 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process; left set, the variable would reach later
    // tests.
    unsetenv("CORVANE_DATA_DIR");
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  std::string root_;
};

TEST_F(ExportFilesTest, TemplatesAreLoadedAndCopiedFromTheDataFolder) {
  WriteFile(root_ + "/data/xslt/tree.xsl", kTemplate);
  WriteFile(root_ + "/data/xslt/main.css", "body {}\n");
  EXPECT_EQ(LoadXslTemplate("tree.xsl"), kTemplate);
  try {
    LoadXslTemplate("missing.xsl");
    FAIL();
  } catch (const bastrel::SystemError& e) {
    // 2 is ENOENT, no such file.
    EXPECT_EQ(e.Code(), 2u);
  }

  // An older file is in the way, to show that copying overwrites it.
  WriteFile(root_ + "/out/main.css", "old");
  CopyXslTemplate(root_ + "/out", "main.css");
  EXPECT_EQ(ReadFile(root_ + "/out/main.css"), "body {}\n");
  CopyXslTemplate(root_ + "/out/", "missing.gif");  // not checked
  struct stat st {};
  EXPECT_NE(stat((root_ + "/out/missing.gif").c_str(), &st), 0);
}

TEST_F(ExportFilesTest, HtmlFilesWithAndWithoutRefresh) {
  WriteHtmlFile(root_ + "/out", "index.htm", "<html/>", 0);
  EXPECT_EQ(ReadFile(root_ + "/out/index.htm"), "<html/>");
  // The interval is in seconds and the script's in milliseconds, so 30 becomes 30000. With 0, as
  // above, no script is added. The folder may end in a slash or not.
  WriteHtmlFile(root_ + "/out/", "index.htm", "<html/>", 30);
  EXPECT_EQ(ReadFile(root_ + "/out/index.htm"), "<html/><script>setTimeout(\"location='index.htm'\", 30000);</script>");
  // A missing folder is reported, not created.
  EXPECT_THROW(WriteHtmlFile(root_ + "/nowhere", "index.htm", "x", 0), bastrel::SystemError);
}

}  // namespace
