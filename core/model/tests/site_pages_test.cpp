// The pages made in code: for any document they take, the bytes of the
// page the sheet makes of the same document; the documents they do not
// follow are left to the sheet.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/model/alert_data.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "core/model/recent_event_log.h"
#include "core/model/site_pages.h"
#include "core/model/xml_saver.h"
#include "system/text.h"

namespace {

const std::filesystem::path kShare = std::filesystem::path(CORVANE_SOURCE_DIR) / "share";

class CheckPageInCode : public ::testing::Test {
 protected:
  CheckPageInCode() {
    setenv("CORVANE_DATA_DIR", kShare.c_str(), 1);
    sheet_ = std::make_unique<_data::XslTemplate>(_data::ParseXslTemplate("check.xsl"));
    groupSheet_ = std::make_unique<_data::XslTemplate>(_data::ParseXslTemplate("group.xsl"));
    partSheet_ = std::make_unique<_data::XslTemplate>(_data::ParseXslTemplate("tree_part.xsl"));
  }

  // The page both ways; false when the code gave the document up.
  bool Same(const _data::XmlSaver& page) {
    std::string html;
    if (!_data::MakeCheckPage(page, html)) return false;
    EXPECT_EQ(html, page.ApplyXSL(*sheet_));
    return true;
  }
  // A group's page and its section of the index, both ways.
  bool SameGroup(const _data::XmlSaver& page) {
    std::string html, part;
    if (!_data::MakeGroupPage(page, html) || !_data::MakeIndexPart(page, part)) return false;
    EXPECT_EQ(html, page.ApplyXSL(*groupSheet_));
    EXPECT_EQ(part, page.ApplyXSL(*partSheet_));
    return true;
  }

  std::unique_ptr<_data::XslTemplate> sheet_;
  std::unique_ptr<_data::XslTemplate> groupSheet_;
  std::unique_ptr<_data::XslTemplate> partSheet_;
};

void Prop(_data::XmlSaver& doc, const char* name, const char* value, const char* type = "bstr") {
  doc.AddNodePush("Property");
  doc.SetProperty("name", name);
  doc.SetProperty("type", type);
  if (value != nullptr) doc.SetProperty("value", value);
  doc.NodePop();
}

void Element(_data::XmlSaver& doc, const char* name, const char* value) {
  doc.AddNodePush(name);
  doc.SetProperty("value", value);
  doc.NodePop();
}

TEST(CheckPageSheets, OnlyTheShippedTextsAreTakenForOurs) {
  setenv("CORVANE_DATA_DIR", kShare.c_str(), 1);
  for (const char* name : {"check.xsl", "common.xsl", "group.xsl", "tree_part.xsl", "tree.xsl"}) {
    const std::string text = _data::LoadXslTemplate(name);
    EXPECT_TRUE(_data::IsShippedSheet(name, text)) << name;
    EXPECT_FALSE(_data::IsShippedSheet(name, text + " ")) << name;
    EXPECT_FALSE(_data::IsShippedSheet(name, text.substr(0, text.size() - 1))) << name;
  }
  EXPECT_FALSE(_data::IsShippedSheet("log.xsl", _data::LoadXslTemplate("log.xsl")));
  EXPECT_FALSE(_data::IsShippedSheet("group.xsl", _data::LoadXslTemplate("check.xsl")));
}

// Every check type with the settings, statuses, dependencies, alerts and
// events the page shows, in nested and empty groups, written by the items
// themselves.
TEST_F(CheckPageInCode, EveryPageOfAVariedTreeGivesTheSheetsBytes) {
  GlobalManager manager;
  manager.SetPassiveMode(true);
  const uint32_t top = manager.NewItem(kRootGroupId, otGroup);
  manager.GetGroup(top)->put_name("R&D <lab> \xC3\xA9");
  const uint32_t group = manager.NewItem(top, otGroup);
  manager.GetGroup(group)->put_name("");
  manager.GetGroup(manager.NewItem(top, otGroup))->put_name("Empty");
  manager.GetGroup(manager.NewItem(manager.NewItem(kRootGroupId, otGroup), otGroup))->put_name("Only groups");
  const auto set = [](IProtoItem* check, const char* name, auto value) {
    uint32_t id = 0;
    ASSERT_TRUE(check->FindPropertyID(name, id)) << name;
    if constexpr (std::is_integral_v<decltype(value)>) {
      check->SetLong(id, value);
    } else {
      check->SetString(id, value);
    }
  };
  const ObjectStatus statuses[] = {osOk, osError, osAlertingOnFail, osNotChecked, osChecking, osAlertingOnRestore};
  const int32_t intervals[] = {45, 120, 3725, 90061, 86400, 0, 59, 3600};
  std::vector<uint32_t> ids;
  for (int i = 0; i < 48; ++i) {
    const ObjectType type = static_cast<ObjectType>(otPing + i % 12);
    const uint32_t id = manager.NewItem(i % 5 == 0 ? kRootGroupId : i % 3 == 0 ? top : group, type);
    ids.push_back(id);
    IProtoItem* check = manager.GetProto(id);
    if (i % 7 != 3) check->put_Address4120(bastrel::Format("host%d.example <&> \"q\" '\xE2\x82\xAC'", i));
    if (i % 4 == 1) check->put_Description4121(bastrel::Format("Line one %d\nline two & <three>", i));
    if (i % 4 == 2) check->put_Description4121(i % 8 == 2 ? "   " : "Front door");
    if (i % 3 == 0) check->put_LastError4125(bastrel::Format("Timed out <%d> & gone", i));
    set(check, "Interval", intervals[i % 8]);
    set(check, "Interval On Error As Ok", i % 2);
    set(check, "Interval On Error", intervals[(i + 3) % 8]);
    set(check, "Interval Between Attempts", i % 3 == 0 ? intervals[(i + 1) % 8] : 0);
    set(check, "MaxFailTime", i % 5 == 0 ? 7300 : 0);
    set(check, "MinFailTime", i % 5 == 0 ? 61 : 0);
    if (i % 6 == 1) {
      set(check, "Thread Secured", 1);
      set(check, "Thread User Domain", i % 12 == 1 ? "CORP" : "");
      set(check, "Thread User Name", "watcher");
    }
    if (i % 9 == 4) set(check, "Scheduler Periods", i % 2 == 0 ? "Mon-Fri 8-18\nSat 9-12" : "Mon-Fri 8-18");
    if (i % 5 == 2) {
      id_collection ok, failed;
      ok.Insert(ids.front());
      ok.Insert(id + 1);
      failed.Insert(ids.front() + 2);
      check->SetDepsOk(ok);
      if (i % 10 == 2) check->SetDepsFail(failed);
    }
    if (i % 4 == 3) {
      auto mail = check->GetAlerts().Add(atSendMail);
      mail->SetLong(_data::IDP_ALERT_ONFAIL, i % 8 == 3 ? 1 : 0);
      mail->SetLong(_data::IDP_ALERT_ONBACKUP, 1);
      mail->SetString(_data::IDP_ALERT_DESCRIPTION, "Page the <on-call> & team");
      auto log = check->GetAlerts().Add(atSyslog);
      log->SetLong(_data::IDP_ALERT_ONFAIL, 0);
      log->SetLong(_data::IDP_ALERT_ONBACKUP, 0);
    }
    if (i % 6 != 5) {
      check->SetState(i % 11 == 0 ? stHold : stStarted);
      check->SetLastCheckTime(1700000000 + i * 3607);
    }
    check->SetStatus(statuses[i % 6]);
    check->put_PersistentStatus4542(statuses[(i + 2) % 6]);
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    _data::XmlSaver page("Check");
    page.put_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS(false);
    page.SetProperty("id", ids[i]);
    manager.GetItem(ids[i])->SaveXML(page);
    page.AddNodePush("Logs");
    for (size_t k = 0; k < i % 3; ++k) {
      page.AddNodePush("Log");
      page.SetProperty("Time", bastrel::Format("13 Dec 2026, 05:0%u:00", static_cast<unsigned>(k)));
      page.SetProperty("Severity", k == 0 ? "Error" : "Success");
      page.SetProperty("Message", bastrel::Format("Event %u <b>&amp;</b>", static_cast<unsigned>(k)));
      page.NodePop();
    }
    page.NodePop();
    page.Finalize();
    SCOPED_TRACE(ids[i]);
    EXPECT_TRUE(Same(page));
  }
  for (uint32_t id : manager.GetIds()) {
    const ItemPtr item = manager.GetItem(id);
    if (!item->is_group()) continue;
    const auto document = [&](bool rows) {
      _data::XmlSaver page("Group");
      page.put_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS(false);
      if (rows) {
        page.LeaveOutPadding();
        page.LeaveOutAllButRows();
      }
      page.SetProperty("id", id);
      item->SaveXML(page);
      page.Finalize();
      return page;
    };
    SCOPED_TRACE(id);
    const _data::XmlSaver whole = document(false);
    EXPECT_TRUE(SameGroup(whole));
    // The document the export gives the code holds of each check only what
    // its row shows, and makes the bytes the sheets make of the whole one.
    const _data::XmlSaver rows = document(true);
    std::string html, part;
    ASSERT_TRUE(_data::MakeGroupPage(rows, html));
    ASSERT_TRUE(_data::MakeIndexPart(rows, part));
    EXPECT_EQ(html, whole.ApplyXSL(*groupSheet_));
    EXPECT_EQ(part, whole.ApplyXSL(*partSheet_));
    const std::string text = rows.AsText();
    for (const char* gone : {"name=\"Interval\"", "<Status ", "<Alerts", "<Statistics", "<Dependency"})
      EXPECT_EQ(text.find(gone), std::string::npos) << gone;
  }
  manager.Terminate();
}

// Documents no check writes, for the corners of the sheet's expressions:
// numbers it reads as text, duplicates, statuses it does not know.
TEST_F(CheckPageInCode, HandWrittenDocumentsGiveTheSheetsBytes) {
  const std::vector<std::function<void(_data::XmlSaver&)>> cases = {
      // Nothing but the root.
      [](_data::XmlSaver&) {},
      // Seconds the sheet cannot read as a number, fractions, signs, huge ones.
      [](_data::XmlSaver& d) {
        Prop(d, "Interval", "1.5", "2");
        Prop(d, "Interval On Error", "abc", "2");
        Prop(d, "Timeout", " 42 ", "2");
        Prop(d, "Retry Count", "3", "2");
        Prop(d, "Interval Between Attempts", "1e3", "2");
      },
      [](_data::XmlSaver& d) {
        Prop(d, "Interval", "-90", "2");
        Prop(d, "Interval On Error As Ok", "0", "6");
        Prop(d, "Interval On Error", "99999999999999999999999", "2");
        Prop(d, "Timeout", nullptr, "2");
        Prop(d, "Retry Count", "", "2");
        Prop(d, "Interval Between Attempts", "86399.75", "2");
        Prop(d, "MaxFailTime", "1e400", "2");
      },
      [](_data::XmlSaver& d) {
        Prop(d, "Interval", "4000000000000000000000000000000000000000000000000000000", "2");
        Prop(d, "MaxFailTime", "3600.5", "2");
        Prop(d, "MinFailTime", "-0", "2");
      },
      // The same setting twice: the first shows, any of them tests.
      [](_data::XmlSaver& d) {
        Prop(d, "Interval", "60", "2");
        Prop(d, "Interval On Error As Ok", "0", "6");
        Prop(d, "Interval On Error As Ok", "1", "6");
        Prop(d, "Description", "__text__");
        Prop(d, "Description", "Second");
        Prop(d, "Address", "first");
        Prop(d, "Address", "second");
        Prop(d, "Scheduler Periods", "");
        Prop(d, "Scheduler Periods", "__text__");
      },
      // Statuses and states the sheet does not name; a status that matches
      // across the class table's separators.
      [](_data::XmlSaver& d) {
        Element(d, "Status", "OK:ok|Error");
        Element(d, "PersistentStatus", "Checking");
        Element(d, "PersistentStatus", "Error");
        Element(d, "State", "Hold");
        Element(d, "LastCheckTime", "31 Dec 1969, 23:59:59");
      },
      [](_data::XmlSaver& d) {
        Element(d, "Status", "  ");
        Element(d, "State", "Scheduled");
        Element(d, "LastCheckTime", "   ");
        Prop(d, "Last Error", "gone & back");
      },
      [](_data::XmlSaver& d) {
        Element(d, "Status", "Alerting");
        Prop(d, "Last Error", " ");
        d.AddNodePush("Parent");
        d.SetProperty("id", "12");
        d.NodePop();
        d.AddNodePush("TimeStamp");
        d.SetNodeText("  13 Dec\n 2026,\t05:00:00  ");
        d.NodePop();
      },
      // Statistics: shares that are not numbers, two blocks, none at all.
      [](_data::XmlSaver& d) {
        for (const char* share : {"(12.5%)", "no share", "(x%)"}) {
          d.AddNodePush("Statistics");
          Prop(d, "Total", "days:2 (100%)");
          Prop(d, "Ok", share);
          Prop(d, "Error", "hours:01 (0.125%)");
          d.NodePop();
        }
      },
      // Rows of settings: long texts, flags, names to leave out.
      [](_data::XmlSaver& d) {
        Prop(d, "Command", "__text__");
        d.AddNodePush("Property");
        d.SetProperty("name", "Script");
        d.SetProperty("value", "__text__");
        d.SetNodeText("line <1>\nline & 2");
        d.NodePop();
        Prop(d, "Flag", "1", "6");
        Prop(d, "Other flag", "7", "6");
        Prop(d, "_hidden", "x");
        Prop(d, "ProxyPassWord", "x");
        Prop(d, "Timeout", "5", "2");
        Prop(d, "Empty", "");
        Prop(d, "", "nameless");
      },
      // Alerts: blocked, described, each way of running.
      [](_data::XmlSaver& d) {
        d.AddNodePush("Alerts");
        for (int way = 0; way < 4; ++way) {
          d.AddNodePush("Alert");
          Prop(d, "Type Name", "Mail");
          Prop(d, "Blocked", way == 1 ? "1" : "0", "6");
          Prop(d, "Description", way == 2 ? "to <ops>" : " ");
          Prop(d, "ActivateOnFail", way % 2 == 0 ? "1" : "0", "6");
          Prop(d, "ActivateOnEveryFail", way == 2 ? "1" : "0", "6");
          Prop(d, "ActivateOnBackup", way >= 2 ? "1" : "0", "6");
          d.NodePop();
        }
        d.NodePop();
      },
      // Events newest first, across two lists; a severity with markup.
      [](_data::XmlSaver& d) {
        for (int list = 0; list < 2; ++list) {
          d.AddNodePush("Logs");
          for (int k = 0; k < 2; ++k) {
            d.AddNodePush("Log");
            d.SetProperty("Time", bastrel::Format("t%d%d", list, k));
            d.SetProperty("Severity", k == 0 ? "Err\"or <&>" : "Info");
            d.SetProperty("Message", "m");
            d.NodePop();
          }
          d.NodePop();
        }
      },
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    _data::XmlSaver page("Check");
    page.SetProperty("id", static_cast<uint32_t>(i));
    cases[i](page);
    page.Finalize();
    EXPECT_TRUE(Same(page));
  }
}

// Checks whose first status has no value, or a value the tally counts as
// other; a group right below with nothing in it.
TEST_F(CheckPageInCode, HandWrittenGroupsGiveTheSheetsBytes) {
  _data::XmlSaver page("Group");
  page.SetProperty("id", 7u);
  page.SetProperty("name", "Odd <&> \"one\"");
  const char* statuses[] = {"Error", nullptr, "Checking", "OK", "Alerting", "", "Not checked"};
  for (int i = 0; i < 7; ++i) {
    page.AddNodePush("Check");
    page.SetProperty("id", static_cast<uint32_t>(20 + i));
    page.AddNodePush("Status");
    if (statuses[i] != nullptr) page.SetProperty("value", statuses[i]);
    page.NodePop();
    Element(page, "Status", "Error");
    Prop(page, "Description", i % 2 == 0 ? "__text__" : "Desc");
    page.NodePop();
  }
  page.AddNodePush("Group");
  page.SetProperty("id", 8u);
  page.NodePop();
  page.Finalize();
  EXPECT_TRUE(SameGroup(page));
}

TEST_F(CheckPageInCode, WhatTheCodeDoesNotFollowIsLeftToTheSheet) {
  // Links are written as addresses: only ids of digits are taken.
  _data::XmlSaver link("Check");
  link.AddNodePush("DependencyOK");
  Element(link, "ID", "12 a");
  link.NodePop();
  link.Finalize();
  std::string html;
  EXPECT_FALSE(_data::MakeCheckPage(link, html));

  _data::XmlSaver group("Group");
  group.Finalize();
  EXPECT_FALSE(_data::MakeCheckPage(group, html));

  // A stand-in for a group whose section was made apart is the index's
  // own mark, not followed here.
  _data::XmlSaver brought("Group");
  brought.AddNodePush("Group");
  brought.SetProperty("part", 0);
  brought.NodePop();
  brought.Finalize();
  EXPECT_FALSE(_data::MakeGroupPage(brought, html));
  EXPECT_FALSE(_data::MakeIndexPart(brought, html));
  _data::XmlSaver check("Check");
  check.Finalize();
  EXPECT_FALSE(_data::MakeGroupPage(check, html));
}

// times.js fills a page's marks in with what the sheets wrote there before
// the times left the pages: run by a JavaScript engine over a page of marks
// (a stand-in for the browser's document that does what the script asks of
// it), the result is the sheets' own markup: the banner's "updated", the
// last check and, from common.xsl's availability template, the statistics.
TEST(SiteTimes, TheScriptFillsInWhatTheSheetsWrote) {
  if (access("/usr/bin/node", X_OK) != 0) GTEST_SKIP() << "no JavaScript engine (nodejs)";
  setenv("CORVANE_DATA_DIR", kShare.c_str(), 1);
  const std::string sheetPath = (kShare / "xslt" / "times_test.xsl").string();
  const _data::XslTemplate before(R"(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:template match="/Statistics">
    <p class="muted">History of the last <xsl:call-template name="span-text"><xsl:with-param name="value" select="Property[@name = 'Total']/@value"/></xsl:call-template></p>
    <xsl:call-template name="availability"/>
  </xsl:template>
</xsl:stylesheet>)",
                                  sheetPath);
  // stopped: when the monitoring stopped, which the banner then says as
  // common.xsl's banner says it from the service's last event.
  struct Case {
    std::array<std::string_view, 4> statistics;
    std::string lastCheck;
    std::string stopped;
  };
  const Case cases[] = {
      {{"0 s", "0 s (0.0%)", "0 s (0.0%)", "0 s (0.0%)"}, "01 Jan 1970, 00:00:00", ""},
      {{"2 h 5 min", "2 h 5 min (100.0%)", "0 s (0.0%)", "0 s (0.0%)"},
       "14 Nov 2023, 22:13:20",
       "13 Dec 2026, 22:01:02"},
      {{"1 d 3 h", "20 h 15 min (75.3%)", "6 h 30 min (24.1%)", "10 min (0.6%)"}, "a <b> & \"c\" \\ d", "a<b"},
      {{"1 min", "no share", "30 s (x%)", "30 s (50.0%"}, "line\nbreak\xE2\x80\xA8", " \t"},
  };
  char folder[] = "/tmp/corvane-times-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  for (const Case& c : cases) {
    _data::XmlSaver statistics("Statistics");
    for (size_t i = 0; i < 4; ++i) {
      static const char* const kNames[] = {"Total", "Ok", "Error", "Stopped"};
      statistics.AddNodePush("Property");
      statistics.SetProperty("name", kNames[i]);
      statistics.SetProperty("value", std::string(c.statistics[i]));
      statistics.NodePop();
    }
    statistics.Finalize();
    std::string expected = statistics.ApplyXSL(before);
    if (!expected.empty() && expected.back() == '\n') expected.pop_back();

    std::string entries;
    _data::AddCheckTimes(entries, 5, "never", "", "", nullptr);
    _data::AddCheckTimes(entries, 7, c.lastCheck, "OK", "", &c.statistics);
    const std::string script = std::string(folder) + "/fill.js";
    {
      std::ofstream out(script);
      // The document: marks found in the page's text, each replaced by what
      // the script sets as its outerHTML.
      out << R"(var page = "<header class=\"banner\"></header>[<span id=\"updated\"></span>][<span data-last=\"7\"></span>][<div data-stats=\"7\"></div>][<div data-stats=\"9\"></div>]";
function Mark(text, name, value) { this.text = text; this.name = name; this.value = value; }
Mark.prototype.getAttribute = function (name) { return name === this.name ? this.value : null; };
Object.defineProperty(Mark.prototype, "outerHTML", { set: function (html) { page = page.replace(this.text, html); } });
var document = {
  querySelector: function (selector) {
    if (selector === ".stopped") return page.indexOf("class=\"stopped\"") < 0 ? null : {};
    var t = "<header class=\"banner\"></header>";
    return selector !== "header.banner" || page.indexOf(t) < 0 ? null
      : { insertAdjacentHTML: function (where, html) { if (where === "afterend") page = page.replace(t, t + html); } };
  },
  getElementById: function (id) { var t = "<span id=\"" + id + "\"></span>"; return page.indexOf(t) < 0 ? null : new Mark(t, "id", id); },
  querySelectorAll: function (selector) {
    var name = selector.slice(1, -1), found = [], re = new RegExp("<(span|div) " + name + "=\"([^\"]*)\"></(span|div)>", "g"), m;
    while ((m = re.exec(page)) !== null) found.push(new Mark(m[0], name, m[2]));
    return found;
  }
};
)" << _data::SiteTimesScript("  13 Dec 2026,\t21:50:42 ", entries, c.stopped)
          << "\nprocess.stdout.write(page);\n";
    }
    FILE* node = popen(("/usr/bin/node " + script).c_str(), "r");
    ASSERT_NE(node, nullptr);
    std::string filled;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, node)) > 0;) filled.append(buffer, got);
    EXPECT_EQ(pclose(node), 0);
    std::string last;
    for (char ch : c.lastCheck)
      last += ch == '&' ? "&amp;" : ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : std::string(1, ch);
    std::string banner = "<header class=\"banner\"></header>";
    if (c.stopped == "13 Dec 2026, 22:01:02")
      banner +=
          "<div class=\"stopped\">The service stopped at 13 Dec 2026, 22:01:02: the checks do not run and these "
          "pages are no longer updated.</div>";
    if (c.stopped == "a<b")
      banner +=
          "<div class=\"stopped\">The service stopped at a&lt;b: the checks do not run and these pages are no "
          "longer updated.</div>";
    EXPECT_EQ(filled, banner + "[ \xC2\xB7 updated 13 Dec 2026, 21:50:42][" + last + "][" + expected + "][]");
  }
  std::filesystem::remove_all(folder);
}

// What node writes of a command's run; the test fails when it exits with
// an error (a script that does not parse, a page the model cannot read).
std::string Node(const std::string& arguments) {
  FILE* node = popen(("/usr/bin/node " + arguments).c_str(), "r");
  EXPECT_NE(node, nullptr);
  if (node == nullptr) return std::string();
  std::string out;
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, node)) > 0;) out.append(buffer, got);
  EXPECT_EQ(pclose(node), 0) << arguments;
  return out;
}

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + separator.size())
    parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  return parts;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The lists of checks (the index, the top group's page, the groups' pages)
// hold no status: times.js fills the statuses in. Run over each page by a
// small model of a browser's document (page_dom.js), it must leave the page
// as the lists were written while they held the statuses as text
// (lists_with_statuses.xsl, the sheets of then, run on the same tree): the
// same rows' classes, pills and error lines, the same counts, tiles and
// groups' colours, for every kind of status and state.
class SiteStatuses : public ::testing::Test {
 protected:
  SiteStatuses() {
    setenv("CORVANE_DATA_DIR", kShare.c_str(), 1);
    setenv("TZ", "UTC", 1);
    tzset();
    char folder[] = "/tmp/corvane-statuses-XXXXXX";
    folder_ = mkdtemp(folder);
    manager_.SetPassiveMode(true);
  }
  ~SiteStatuses() override {
    manager_.Terminate();
    std::filesystem::remove_all(folder_);
  }

  uint32_t Group(uint32_t parent, const char* name) {
    const uint32_t id = manager_.NewItem(parent, otGroup);
    manager_.GetGroup(id)->put_name(name);
    return id;
  }
  struct Listed {
    const char* address;
    ObjectStatus status;
    ObjectState state;
    const char* error;
    bool checked;
  };
  void Add(uint32_t parent, const Listed& listed) {
    IProtoItem* check = manager_.GetProto(manager_.NewItem(parent, otPing));
    check->put_Address4120(listed.address);
    check->put_LastError4125(listed.error);
    check->SetState(listed.state);
    if (listed.checked) check->SetLastCheckTime(1700000000);
    check->SetStatus(listed.status);
  }

  // The site's lists as the export writes them, beside the same lists as
  // the sheets of then made them; the names of both, in turn.
  std::vector<std::string> BothLists() {
    const std::filesystem::path site = folder_ / "site";
    _data::XmlSaverData options;
    options.put_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS(false);
    manager_.AsHTML(site.string(), 0, options);
    const std::string fixture =
        (std::filesystem::path(CORVANE_SOURCE_DIR) / "core/model/tests/lists_with_statuses.xsl");
    const _data::XslTemplate before(ReadText(fixture), (kShare / "xslt" / "lists_with_statuses.xsl").string());
    std::vector<std::string> now, then;
    const auto add = [&](const std::string& name, const _data::XmlSaver& document) {
      now.push_back((site / name).string());
      then.push_back((folder_ / ("then-" + name)).string());
      std::ofstream(then.back(), std::ios::binary) << document.ApplyXSL(before);
    };
    // The index and the top group's page: the whole tree.
    _data::XmlSaver tree("Checks");
    tree.put_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS(false);
    tree.AddTimeStampNode();
    tree.AddNodePush("Group");
    tree.SetProperty("id", kRootGroupId);
    manager_.GetItem(kRootGroupId)->SaveXML(tree);
    tree.NodePop();
    tree.AddNodePush("Logs");
    manager_.GetRecentLog().SaveXML(tree);
    tree.NodePop();
    tree.Finalize();
    add("index.htm", tree);
    tree.KeepChild("Group");
    add(bastrel::Format("item%u.htm", kRootGroupId), tree);
    for (uint32_t id : manager_.GetIds()) {
      const ItemPtr item = manager_.GetItem(id);
      if (id == kRootGroupId || !item->is_group() || item->is_filter()) continue;
      _data::XmlSaver page("Group");
      page.put_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS(false);
      page.SetProperty("id", id);
      item->SaveXML(page);
      page.Finalize();
      add(bastrel::Format("item%u.htm", id), page);
    }
    std::vector<std::string> names;
    for (size_t i = 0; i < now.size(); ++i) {
      names.push_back(now[i]);
      names.push_back(then[i]);
    }
    return names;
  }

  std::filesystem::path folder_;
  GlobalManager manager_;
};

TEST_F(SiteStatuses, TheScriptFillsInWhatTheListsShowedWithTheStatusesInThem) {
  if (access("/usr/bin/node", X_OK) != 0) GTEST_SKIP() << "no JavaScript engine (nodejs)";
  const Listed kinds[] = {
      {"ok.example.com", osOk, stStarted, "", true},
      {"down.example.com", osError, stStarted, "Timed out <5 s> & \"gone\"", true},
      {"blank.example.com", osError, stStarted, "  ", true},
      {"alerting.example.com", osAlertingOnFail, stStarted, "Refused", true},
      {"restored.example.com", osAlertingOnRestore, stStarted, "", true},
      {"checking.example.com", osChecking, stStarted, "old error", true},
      {"stale.example.com", osOk, stStarted, "an error of before", true},
      {"never.example.com", osNotChecked, stStarted, "", false},
      {"stopped.example.com", osNotChecked, stStopped, "", true},
      {"held.example.com", osNotChecked, stHold, "", false},
  };
  // Checks of every kind in the top group, in a group, a group below it
  // and a group holding only groups; an empty group; a group all OK, one
  // OK but for a check not yet checked.
  const uint32_t mail = Group(kRootGroupId, "Mail & <news>");
  const uint32_t relay = Group(mail, "Relay");
  const uint32_t outer = Group(Group(kRootGroupId, "Only groups"), "Inner");
  Group(kRootGroupId, "Empty");
  const uint32_t fine = Group(kRootGroupId, "Fine");
  for (size_t i = 0; i < std::size(kinds); ++i) {
    Add(kRootGroupId, kinds[i]);
    Add(i % 2 == 0 ? mail : relay, kinds[i]);
    Add(outer, kinds[(i + 3) % std::size(kinds)]);
  }
  Add(fine, kinds[0]);
  Add(fine, kinds[6]);
  const uint32_t partly = Group(kRootGroupId, "Partly checked");
  Add(partly, kinds[0]);
  Add(partly, kinds[7]);

  const std::vector<std::string> names = BothLists();
  std::string arguments = (std::filesystem::path(CORVANE_SOURCE_DIR) / "core/model/tests/page_dom.js").string() + " " +
                          (folder_ / "site" / "times.js").string();
  for (const std::string& name : names) arguments += " " + name;
  const std::vector<std::string> shown = Split(Node(arguments), "\n\f\n");
  ASSERT_EQ(shown.size(), names.size());
  for (size_t i = 0; i < names.size(); i += 2) {
    SCOPED_TRACE(names[i]);
    // Without script the list shows no status, and says so.
    const std::string page = ReadText(names[i]);
    for (const char* status : {"class=\"pill", "Timed out", "class=\"count ", "class=\"tile ", "class=\"err"})
      EXPECT_EQ(page.find(status), std::string::npos) << status;
    EXPECT_NE(page.find("<noscript><p class=\"noscript\">"), std::string::npos);
    // With it, what it showed.
    EXPECT_EQ(shown[i], shown[i + 1]);
  }
  EXPECT_NE(shown[0].find("<div class=\"error-text\">Timed out &lt;5 s&gt; &amp; \"gone\"</div></td><td "
                          "data-label=\"Status\"><span class=\"pill err\">"),
            std::string::npos)
      << shown[0];
}

// A check's error is a remote server's text. In times.js it is a string
// that nothing in it can end (nor the script, nor read as markup), and the
// script puts it into the page as text: it arrives as the page's text,
// with the bytes that are no UTF-8 read as the check's own page reads them.
TEST_F(SiteStatuses, AHostileErrorArrivesAsText) {
  if (access("/usr/bin/node", X_OK) != 0) GTEST_SKIP() << "no JavaScript engine (nodejs)";
  const struct {
    const char* error;
    const char* shown;
  } cases[] = {
      {"</script><script>alert(1)</script>", "</script><script>alert(1)</script>"},
      {"<!-- \"double\" 'single' `back` ]]>", "<!-- \"double\" 'single' `back` ]]>"},
      {"back\\slash \\\" \\u0041 &amp; &lt;b&gt;", "back\\slash \\\" \\u0041 &amp; &lt;b&gt;"},
      {"line\nbreak\r\ttab", "line\nbreak\r\ttab"},
      {"separators \xE2\x80\xA8 and \xE2\x80\xA9 end", "separators \xE2\x80\xA8 and \xE2\x80\xA9 end"},
      {"bad \xC3\x28 \xFF \xED\xA0\x80 end", "bad \xC3\x83( \xC3\xBF \xEF\xBF\xBD end"},
      {"control \x01\x7F end", "control \xEF\xBF\xBD\x7F end"},
      {"\"); alert(2); (\"", "\"); alert(2); (\""},
  };
  const uint32_t group = Group(kRootGroupId, "Hostile");
  for (const auto& c : cases) Add(group, {"host.example.com", osError, stStarted, c.error, true});
  _data::XmlSaverData options;
  const std::filesystem::path site = folder_ / "site";
  manager_.AsHTML(site.string(), 0, options);

  const std::string times = ReadText(site / "times.js");
  for (const char* raw : {"</script>", "<script>", "alert(1)<", "<!--", "'single'", "&amp; &lt;", "\xE2\x80\xA8",
                          "line\n", "\x01", "\x7F", "\xFF", "\xC3\x28"})
    EXPECT_EQ(times.find(raw), std::string::npos) << raw;
  std::string expected;
  for (const auto& c : cases) {
    static const char kHex[] = "0123456789abcdef";
    if (!expected.empty()) expected += '\n';
    for (const char* b = c.shown; *b != '\0'; ++b) {
      expected += kHex[static_cast<unsigned char>(*b) >> 4];
      expected += kHex[static_cast<unsigned char>(*b) & 15];
    }
  }
  const std::string dom = (std::filesystem::path(CORVANE_SOURCE_DIR) / "core/model/tests/page_dom.js").string();
  const std::string group_page = (site / bastrel::Format("item%u.htm", group)).string();
  EXPECT_EQ(
      Node(dom + " --errors " + (site / "times.js").string() + " " + (site / "index.htm").string() + " " + group_page),
      expected + "\n\f\n" + expected);
  // Nothing of them became an element: the pages hold one script each.
  const std::string shown = Node(dom + " " + (site / "times.js").string() + " " + group_page);
  EXPECT_EQ(Split(shown, "<script").size(), 2u) << shown;
  EXPECT_EQ(shown.find("alert(1)</script>"), std::string::npos);
}

}  // namespace
