#include "core/model/site_pages.h"

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/model/xml_saver.h"

// Generated from share/xslt at build time.
extern const char kShippedCheckSheet[];
extern const char kShippedCommonSheet[];
extern const char kShippedGroupSheet[];
extern const char kShippedTreePartSheet[];
extern const char kShippedTreeSheet[];

namespace _data {

bool IsShippedSheet(const std::string& name, const std::string& text) {
  const char* shipped = name == "check.xsl"       ? kShippedCheckSheet
                        : name == "common.xsl"    ? kShippedCommonSheet
                        : name == "group.xsl"     ? kShippedGroupSheet
                        : name == "tree_part.xsl" ? kShippedTreePartSheet
                        : name == "tree.xsl"      ? kShippedTreeSheet
                                                  : nullptr;
  return shipped != nullptr && text == shipped;
}

namespace {

using Values = std::vector<std::string_view>;

bool Named(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && node->ns == nullptr &&
         std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

const xmlNode* FirstChild(const xmlNode* parent, const char* name);

// The item elements of every list element of that name under parent, in
// document order (the sheets' "List/Item").
std::vector<const xmlNode*> Listed(const xmlNode* parent, const char* list, const char* item) {
  std::vector<const xmlNode*> items;
  for (const xmlNode* node = parent->children; node != nullptr; node = node->next) {
    if (!Named(node, list)) continue;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next)
      if (Named(child, item)) items.push_back(child);
  }
  return items;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool Blank(std::string_view text) {
  for (char c : text)
    if (!IsSpace(c)) return false;
  return true;
}

std::string NormalizeSpace(std::string_view text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    if (IsSpace(c)) {
      gap = !out.empty();
    } else {
      if (gap) out += ' ';
      gap = false;
      out += c;
    }
  }
  return out;
}

std::string_view After(std::string_view text, std::string_view pattern) {
  const size_t at = text.find(pattern);
  return at == std::string_view::npos ? std::string_view() : text.substr(at + pattern.size());
}

std::string_view Before(std::string_view text, std::string_view pattern) {
  const size_t at = text.find(pattern);
  return at == std::string_view::npos ? std::string_view() : text.substr(0, at);
}

std::string_view First(const Values& values) { return values.empty() ? std::string_view() : values.front(); }

bool Any(const Values& values, std::string_view text) {
  for (std::string_view value : values)
    if (value == text) return true;
  return false;
}

// The number XPath's number() makes of a text, and the text string() makes
// of a number: libxml2's own conversions, so every corner (NaN, negative
// zero, long fractions) is the sheet's.
double Number(std::string_view text) {
  const std::string copy(text);
  return xmlXPathCastStringToNumber(reinterpret_cast<const xmlChar*>(copy.c_str()));
}

std::string NumberText(double number) {
  xmlChar* text = xmlXPathCastNumberToString(number);
  std::string out(text != nullptr ? reinterpret_cast<const char*>(text) : "");
  xmlFree(text);
  return out;
}

// The class of a status text, as common.xsl looks it up in $classes.
std::string ClassOf(std::string_view status) {
  constexpr std::string_view kClasses = "|OK:ok|Error:err|Alerting:alert|Checking:busy|";
  const std::string key = "|" + std::string(status) + ":";
  const std::string_view found = Before(After(kClasses, key), "|");
  return found.empty() ? "none" : std::string(found);
}

class CheckPage {
 public:
  explicit CheckPage(std::string& out) : out_(out) {}

  bool Make(const xmlDoc* document);

 private:
  // ---- reading the document, as the sheet's expressions do -----------------------------

  // The value of an attribute held as one text (as the XML writer makes
  // them); anything else gives up.
  bool Attr(const xmlNode* node, const char* name, std::string_view& value) {
    for (const xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
      if (attr->ns != nullptr || std::strcmp(reinterpret_cast<const char*>(attr->name), name) != 0) continue;
      const xmlNode* text = attr->children;
      if (text == nullptr) {
        value = std::string_view();
      } else if (text->type == XML_TEXT_NODE && text->next == nullptr && text->content != nullptr) {
        value = reinterpret_cast<const char*>(text->content);
      } else {
        ok_ = false;
        value = std::string_view();
      }
      return true;
    }
    return false;
  }
  std::string_view Attr(const xmlNode* node, const char* name) {
    std::string_view value;
    Attr(node, name, value);
    return value;
  }

  // element/@attribute: the values of the children named element that have it.
  Values ChildAttrs(const xmlNode* parent, const char* element, const char* attribute) {
    Values values;
    for (const xmlNode* child = parent->children; child != nullptr; child = child->next) {
      std::string_view value;
      if (Named(child, element) && Attr(child, attribute, value)) values.push_back(value);
    }
    return values;
  }

  // Property[@name = name]/@value of parent (key('p', name)/@value at the
  // root). The named properties of the last parent asked about are kept: a
  // page asks for some thirty of its root's.
  Values Props(const xmlNode* parent, std::string_view name) {
    if (parent != named_) {
      named_ = parent;
      properties_.clear();
      for (const xmlNode* child = parent->children; child != nullptr; child = child->next) {
        std::string_view property;
        if (Named(child, "Property") && Attr(child, "name", property)) properties_.emplace_back(property, child);
      }
    }
    Values values;
    for (const auto& [property, node] : properties_) {
      std::string_view value;
      if (property == name && Attr(node, "value", value)) values.push_back(value);
    }
    return values;
  }

  // The string value of an element: all the text below it.
  std::string StringValue(const xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text(content != nullptr ? reinterpret_cast<const char*>(content) : "");
    xmlFree(content);
    return text;
  }

  // ---- writing, as libxslt's HTML writer does ------------------------------------------

  void Raw(std::string_view text) { out_ += text; }
  // Text: the three markup characters escaped, all else as it is. A control
  // character (none gets into a document) gives up.
  void Text(std::string_view text) {
    for (char c : text) {
      switch (c) {
        case '&':
          out_ += "&amp;";
          break;
        case '<':
          out_ += "&lt;";
          break;
        case '>':
          out_ += "&gt;";
          break;
        default:
          if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') ok_ = false;
          out_ += c;
      }
    }
  }
  // Part of an attribute value (not a link) written between double quotes;
  // a quote in it gives up (the writer would have chosen the quotes by the
  // whole value).
  void AttrText(std::string_view text) {
    if (text.find('"') != std::string_view::npos) ok_ = false;
    Text(text);
  }
  // A whole attribute value (not a link) with its quotes: double ones, or
  // single ones around a value holding a double but no single quote; a
  // double quote between double quotes is escaped.
  void Quoted(std::string_view text) {
    const bool doubles = text.find('"') != std::string_view::npos;
    const bool singles = text.find('\'') != std::string_view::npos;
    if (doubles && !singles) {
      out_ += '\'';
      Text(text);
      out_ += '\'';
      return;
    }
    out_ += '"';
    for (char c : text) {
      if (c == '"') {
        out_ += "&quot;";
      } else {
        Text(std::string_view(&c, 1));
      }
    }
    out_ += '"';
  }
  // "item<id>.htm": links are written escaped as addresses; only ids of
  // digits are taken as they are.
  void ItemLink(std::string_view id) {
    for (char c : id)
      if (c < '0' || c > '9') ok_ = false;
    out_ += "<a href=\"item";
    out_ += id;
    out_ += ".htm\">";
  }

  // ---- the sheet's templates ---------------------------------------------------------------

  void StatusPill(std::string_view status);
  void State(std::string_view state);
  void LastCheck(std::string_view value, std::string_view id);
  void Time(std::string_view value);
  void Seconds(const Values& s);
  void Hero(const xmlNode* check, const std::string& name, std::string_view status, const std::string& cls);
  void Settings(const xmlNode* check, const std::string& name);
  void Statistics(const xmlNode* check);
  void Details(const xmlNode* check);
  void Dependencies(const xmlNode* check);
  void Alerts(const xmlNode* check);
  void Events(const xmlNode* check);
  void Banner();
  void Footer();

  std::string& out_;
  bool ok_ = true;
  const xmlNode* named_ = nullptr;
  std::vector<std::pair<std::string_view, const xmlNode*>> properties_;

  friend class GroupPage;
};

// The first child element named name.
const xmlNode* FirstChild(const xmlNode* parent, const char* name) {
  for (const xmlNode* child = parent->children; child != nullptr; child = child->next)
    if (Named(child, name)) return child;
  return nullptr;
}

// group.xsl and tree_part.xsl: the tallies, the tables of checks and the
// sections of the index.
class GroupPage {
 public:
  explicit GroupPage(std::string& out) : page_(out) {}

  bool Page(const xmlDoc* document);
  bool Part(const xmlDoc* document);
  bool CheckRow(const xmlDoc* document);
  bool Top(std::string_view id, std::string_view name, const std::vector<const TopRow*>& rows,
           const std::vector<TopGroup>& groups, TopPieces& section, TopPieces& page);

 private:
  // Whether group or a group below it is the index's stand-in for a group
  // whose section was made apart ("part"): the sheets make such documents.
  bool HoldsPart(const xmlNode* group) {
    std::string_view part;
    if (page_.Attr(group, "part", part)) return true;
    for (const xmlNode* child = group->children; child != nullptr; child = child->next)
      if (Named(child, "Group") && HoldsPart(child)) return true;
    return false;
  }
  void NoScript();
  void Tiles(std::string_view id);
  void Counts(std::string_view id);
  void Line(const xmlNode* group);
  void LineOf(std::string_view id, std::string_view name);
  void Row(const xmlNode* check);
  void CheckTable(const xmlNode* group);
  void Section(const xmlNode* group);

  CheckPage page_;
};

// The lists of checks hold only what changes with the checks' settings:
// what changes with a status (a row's colour, pill and error line, the
// counts, the tiles, the groups' colours) is in times.js, which fills it in
// where these marks are, so that a check changing state makes its own page
// and times.js again, not the index and every group page that lists it.
// Without script the lists show no status and say so; each check's page
// shows its own.
void GroupPage::NoScript() {
  page_.Raw(
      "<noscript><p class=\"noscript\">The statuses on this page need JavaScript; each check's own page shows its "
      "status.</p></noscript>");
}

void GroupPage::Tiles(std::string_view id) {
  page_.Raw("<section class=\"tiles\" data-tiles=\"");
  page_.AttrText(id);
  page_.Raw("\"></section>");
}

void GroupPage::Counts(std::string_view id) {
  page_.Raw("<span class=\"counts\" data-counts=\"");
  page_.AttrText(id);
  page_.Raw("\"></span>");
}

// The state stays in the row: it changes only when someone starts, stops or
// holds the check (a schedule's pause still reads "Running").
void GroupPage::Row(const xmlNode* check) {
  const std::string_view address = First(page_.Props(check, "Address"));
  const std::string_view name = Blank(address) ? std::string_view("NewItem") : address;
  const Values description = page_.Props(check, "Description");
  bool notText = false;
  for (std::string_view value : description) notText = notText || value != "__text__";
  page_.Raw("<tr data-check=\"");
  page_.AttrText(page_.Attr(check, "id"));
  page_.Raw("\"><td class=\"name\" data-label=\"Check\">");
  page_.ItemLink(page_.Attr(check, "id"));
  page_.Text(!Blank(First(description)) && notText ? First(description) : name);
  page_.Raw("</a></td><td data-label=\"Status\"></td><td data-label=\"Type\">");
  page_.Text(First(page_.Props(check, "Type Name")));
  page_.Raw("</td><td data-label=\"Host\">");
  page_.Text(name);
  page_.Raw("</td><td data-label=\"Last check\" class=\"nowrap\">");
  const xmlNode* last = FirstChild(check, "LastCheckTime");
  page_.LastCheck(last != nullptr ? page_.Attr(last, "value") : std::string_view(), page_.Attr(check, "id"));
  page_.Raw("</td><td data-label=\"State\">");
  const xmlNode* state = FirstChild(check, "State");
  page_.State(state != nullptr ? page_.Attr(state, "value") : std::string_view());
  page_.Raw("</td></tr>");
}

void GroupPage::CheckTable(const xmlNode* group) {
  page_.Raw(
      "<table class=\"grid checks\"><thead><tr><th>Check</th><th>Status</th><th>Type</th><th>Host</th><th>Last "
      "check</th><th>State</th></tr></thead><tbody>");
  for (const xmlNode* child = group->children; child != nullptr; child = child->next)
    if (Named(child, "Check")) Row(child);
  page_.Raw("</tbody></table>");
}

void GroupPage::Line(const xmlNode* group) { LineOf(page_.Attr(group, "id"), page_.Attr(group, "name")); }

void GroupPage::LineOf(std::string_view id, std::string_view name) {
  page_.Raw("<tr data-worst=\"");
  page_.AttrText(id);
  page_.Raw("\"><td class=\"name\" data-label=\"Group\">");
  page_.ItemLink(id);
  page_.Text(name);
  page_.Raw("</a></td><td data-label=\"Status\" data-pill=\"");
  page_.AttrText(id);
  page_.Raw("\"></td><td data-label=\"Checks\"><b data-sum=\"");
  page_.AttrText(id);
  page_.Raw("\"></b>");
  Counts(id);
  page_.Raw("</td></tr>");
}

// A group with everything below it, as the index shows it.
void GroupPage::Section(const xmlNode* group) {
  const std::string_view id = page_.Attr(group, "id");
  page_.Raw("<section class=\"group\" data-worst=\"");
  page_.AttrText(id);
  page_.Raw("\"><details open=\"open\"><summary><h2>");
  page_.ItemLink(id);
  page_.Text(page_.Attr(group, "name"));
  page_.Raw("</a></h2>");
  Counts(id);
  page_.Raw("</summary>");
  const bool checks = FirstChild(group, "Check") != nullptr;
  const bool groups = FirstChild(group, "Group") != nullptr;
  if (checks) CheckTable(group);
  if (!checks && !groups) page_.Raw("<div class=\"empty\">No checks in this group.</div>");
  for (const xmlNode* child = group->children; child != nullptr; child = child->next)
    if (Named(child, "Group")) Section(child);
  page_.Raw("</details></section>");
}

bool GroupPage::Page(const xmlDoc* document) {
  const xmlNode* group = document != nullptr ? xmlDocGetRootElement(document) : nullptr;
  if (group == nullptr || !Named(group, "Group")) return false;
  if (HoldsPart(group)) return false;
  const std::string_view id = page_.Attr(group, "id");
  const std::string_view name = page_.Attr(group, "name");
  page_.Raw(
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
      "charset=UTF-8\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>Corvane "
      "\xE2\x80\x93 ");
  page_.Text(name);
  page_.Raw("</title><link rel=\"stylesheet\" href=\"main.css\"></head><body>");
  page_.Banner();
  page_.Raw("<main><div class=\"crumbs\"><a href=\"index.htm\">Overview</a><span class=\"sep\">\xE2\x80\xBA</span>");
  page_.Text(name);
  page_.Raw("</div>");
  NoScript();
  Tiles(id);
  page_.Raw("<section class=\"group\" data-worst=\"");
  page_.AttrText(id);
  page_.Raw("\"><details open=\"open\"><summary><h2>");
  page_.Text(name);
  page_.Raw("</h2>");
  Counts(id);
  page_.Raw("</summary>");
  const bool checks = FirstChild(group, "Check") != nullptr;
  const bool groups = FirstChild(group, "Group") != nullptr;
  if (groups) {
    page_.Raw("<table class=\"grid\"><thead><tr><th>Group</th><th>Status</th><th>Checks</th></tr></thead><tbody>");
    for (const xmlNode* child = group->children; child != nullptr; child = child->next)
      if (Named(child, "Group")) Line(child);
    page_.Raw("</tbody></table>");
  }
  if (checks) CheckTable(group);
  if (!checks && !groups) page_.Raw("<div class=\"empty\">No checks in this group.</div>");
  page_.Raw("</details></section></main>");
  page_.Footer();
  return page_.ok_;
}

bool GroupPage::CheckRow(const xmlDoc* document) {
  const xmlNode* check = document != nullptr ? xmlDocGetRootElement(document) : nullptr;
  if (check == nullptr || !Named(check, "Check")) return false;
  Row(check);
  return page_.ok_;
}

// The top group's page and section of the index as Page and Section make
// them of its whole document, from its checks' rows and its groups' parts.
bool GroupPage::Top(std::string_view id, std::string_view name, const std::vector<const TopRow*>& rows,
                    const std::vector<TopGroup>& groups, TopPieces& section, TopPieces& page) {
  // The section and the page are mostly the rows and the groups' sections,
  // megabytes at 10,000 checks: they are pointed at, not copied; only the
  // markup around them is made here.
  std::string& out = page_.out_;
  const auto cut = [&](TopPieces& into) {
    into.owned.push_back(std::move(out));
    out = std::string();
    into.pieces.emplace_back(into.owned.back());
  };
  const auto table = [&](TopPieces& into) {
    page_.Raw(
        "<table class=\"grid checks\"><thead><tr><th>Check</th><th>Status</th><th>Type</th><th>Host</th><th>Last "
        "check</th><th>State</th></tr></thead><tbody>");
    cut(into);
    into.pieces.reserve(into.pieces.size() + rows.size() + 8);
    for (const TopRow* row : rows) into.pieces.emplace_back(row->html);
    page_.Raw("</tbody></table>");
  };
  // The section of the index.
  section = TopPieces();
  out.clear();
  page_.Raw("<section class=\"group\" data-worst=\"");
  page_.AttrText(id);
  page_.Raw("\"><details open=\"open\"><summary><h2>");
  page_.ItemLink(id);
  page_.Text(name);
  page_.Raw("</a></h2>");
  Counts(id);
  page_.Raw("</summary>");
  if (!rows.empty()) table(section);
  if (rows.empty() && groups.empty()) page_.Raw("<div class=\"empty\">No checks in this group.</div>");
  cut(section);
  for (const TopGroup& group : groups) section.pieces.emplace_back(group.section);
  page_.Raw("</details></section>");
  cut(section);
  // The page.
  page = TopPieces();
  page_.Raw(
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
      "charset=UTF-8\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>Corvane "
      "\xE2\x80\x93 ");
  page_.Text(name);
  page_.Raw("</title><link rel=\"stylesheet\" href=\"main.css\"></head><body>");
  page_.Banner();
  page_.Raw("<main><div class=\"crumbs\"><a href=\"index.htm\">Overview</a><span class=\"sep\">\xE2\x80\xBA</span>");
  page_.Text(name);
  page_.Raw("</div>");
  NoScript();
  Tiles(id);
  page_.Raw("<section class=\"group\" data-worst=\"");
  page_.AttrText(id);
  page_.Raw("\"><details open=\"open\"><summary><h2>");
  page_.Text(name);
  page_.Raw("</h2>");
  Counts(id);
  page_.Raw("</summary>");
  if (!groups.empty()) {
    page_.Raw("<table class=\"grid\"><thead><tr><th>Group</th><th>Status</th><th>Checks</th></tr></thead><tbody>");
    for (const TopGroup& group : groups) LineOf(group.id, group.name);
    page_.Raw("</tbody></table>");
  }
  if (!rows.empty()) table(page);
  if (rows.empty() && groups.empty()) page_.Raw("<div class=\"empty\">No checks in this group.</div>");
  page_.Raw("</details></section></main>");
  page_.Footer();
  cut(page);
  return page_.ok_;
}

bool GroupPage::Part(const xmlDoc* document) {
  const xmlNode* group = document != nullptr ? xmlDocGetRootElement(document) : nullptr;
  if (group == nullptr || !Named(group, "Group")) return false;
  if (HoldsPart(group)) return false;
  Section(group);
  page_.Raw("\n");
  return page_.ok_;
}

void CheckPage::StatusPill(std::string_view status) {
  const std::string cls = ClassOf(status);
  Raw("<span class=\"pill ");
  AttrText(cls);
  Raw("\"><img alt=\"\" src=\"");
  Raw(cls == "ok" ? "status_ok.gif" : cls == "err" || cls == "alert" ? "status_err.gif" : "status_query.gif");
  Raw("\">");
  if (Blank(status)) {
    Raw("Not checked");
  } else {
    Text(status);
  }
  Raw("</span>");
}

void CheckPage::State(std::string_view state) {
  Raw("<span class=\"state\"><img alt=\"\" src=\"");
  Raw(state == "Running" ? "st_start.gif" : state == "Hold" ? "st_hold.gif" : "st_stop.gif");
  Raw("\">");
  if (state == "Hold") {
    Raw("On hold");
  } else if (Blank(state)) {
    Raw("Stopped");
  } else {
    Text(state);
  }
  Raw("</span>");
}

// The time itself is filled in by times.js (see Footer).
void CheckPage::LastCheck(std::string_view value, std::string_view id) {
  if (Blank(value) || value.substr(0, 11) == "01 Jan 1970" || value.substr(0, 11) == "31 Dec 1969") {
    Raw("<span class=\"muted\">never</span>");
  } else {
    Raw("<span data-last=\"");
    AttrText(id);
    Raw("\"></span>");
  }
}

void CheckPage::Time(std::string_view value) {
  if (Blank(value)) {
    Raw("<span class=\"muted\">never</span>");
  } else {
    Text(value);
  }
}

void CheckPage::Seconds(const Values& s) {
  const double n = Number(First(s));
  const auto unit = [&](double whole, const char* name, double rest, const char* restName) {
    Text(NumberText(whole));
    Raw(name);
    if (rest != 0) {
      Raw(" ");
      Text(NumberText(rest));
      Raw(restName);
    }
  };
  if (std::isnan(n)) {
    Text(First(s));
  } else if (n < 60) {
    Text(NumberText(n));
    Raw(" s");
  } else if (n < 3600) {
    unit(std::floor(n / 60), " min", std::fmod(n, 60), " s");
  } else if (n < 86400) {
    unit(std::floor(n / 3600), " h", std::floor(std::fmod(n, 3600) / 60), " min");
  } else {
    unit(std::floor(n / 86400), " d", std::floor(std::fmod(n, 86400) / 3600), " h");
  }
}

void CheckPage::Hero(const xmlNode* check, const std::string& name, std::string_view status, const std::string& cls) {
  const Values description = Props(check, "Description");
  const Values error = Props(check, "Last Error");
  bool notText = false;
  for (std::string_view value : description) notText = notText || value != "__text__";
  const bool described = !Blank(First(description)) && notText;
  Raw("<section class=\"card wide hero ");
  AttrText(cls);
  Raw("\"><div class=\"head\"><div><h1>");
  Text(described ? First(description) : std::string_view(name));
  Raw("</h1><div class=\"what\">");
  Text(First(Props(check, "Type Name")));
  Raw(" check");
  if (described) {
    Raw(" of ");
    Text(name);
  }
  Raw("</div></div>");
  StatusPill(status);
  Raw("</div>");
  if ((cls == "err" || cls == "alert") && !Blank(First(error))) {
    Raw("<div class=\"problem\"><b>Last error: </b>");
    Text(First(error));
    Raw("</div>");
  }
  Raw("<dl class=\"facts\"><dt>State</dt><dd>");
  State(First(ChildAttrs(check, "State", "value")));
  Raw("</dd><dt>Last check</dt><dd>");
  LastCheck(First(ChildAttrs(check, "LastCheckTime", "value")), Attr(check, "id"));
  Raw("</dd><dt>Last result</dt><dd>");
  const Values persistent = ChildAttrs(check, "PersistentStatus", "value");
  if (Any(persistent, "OK") || Any(persistent, "Error")) {
    StatusPill(First(persistent));
  } else {
    Raw("<span class=\"muted\">none yet</span>");
  }
  Raw("</dd><dt>Check id</dt><dd>");
  Text(Attr(check, "id"));
  Raw("</dd></dl></section>");
}

void CheckPage::Settings(const xmlNode* check, const std::string& name) {
  const Values interval = Props(check, "Interval");
  const Values retries = Props(check, "Retry Count");
  Raw("<section class=\"card\"><h3>Settings</h3><dl class=\"facts\"><dt>Type</dt><dd>");
  Text(First(Props(check, "Type Name")));
  Raw("</dd><dt>Host</dt><dd>");
  Text(name);
  Raw("</dd>");
  if (!interval.empty()) {
    Raw("<dt>Checked every</dt><dd>");
    Seconds(interval);
    Raw("</dd><dt>After an error</dt><dd>");
    if (Any(Props(check, "Interval On Error As Ok"), "1")) {
      Raw("the same");
    } else {
      Raw("every ");
      Seconds(Props(check, "Interval On Error"));
    }
    Raw("</dd>");
  }
  // key('p', 'Timeout'): the element, with or without a value.
  bool timeout = false;
  for (const xmlNode* child = check->children; child != nullptr; child = child->next) {
    std::string_view property;
    if (Named(child, "Property") && Attr(child, "name", property) && property == "Timeout") timeout = true;
  }
  if (timeout) {
    Raw("<dt>Time-out</dt><dd>");
    Seconds(Props(check, "Timeout"));
    Raw("</dd>");
  }
  if (!retries.empty()) {
    Raw("<dt>Attempts</dt><dd>");
    Text(First(retries));
    const Values between = Props(check, "Interval Between Attempts");
    if (Number(First(between)) > 0) {
      Raw(", ");
      Seconds(between);
      Raw(" apart");
    }
    Raw("</dd>");
  }
  Raw("<dt>Schedule</dt><dd>");
  const xmlNode* schedule = nullptr;
  for (const xmlNode* child = check->children; child != nullptr && schedule == nullptr; child = child->next) {
    std::string_view property;
    if (Named(child, "Property") && Attr(child, "name", property) && property == "Scheduler Periods") schedule = child;
  }
  const Values periods = Props(check, "Scheduler Periods");
  if (Blank(First(periods))) {
    Raw("always");
  } else if (Any(periods, "__text__")) {
    Text(StringValue(schedule));
  } else {
    Text(First(periods));
  }
  Raw("</dd>");
  if (Any(Props(check, "Thread Secured"), "1")) {
    Raw("<dt>Runs as</dt><dd>");
    const std::string_view domain = First(Props(check, "Thread User Domain"));
    if (!Blank(domain)) {
      Text(domain);
      Raw("\\");
    }
    Text(First(Props(check, "Thread User Name")));
    Raw("</dd>");
  }
  Raw("</dl></section>");
}

void CheckPage::Statistics(const xmlNode* check) {
  Raw("<section class=\"card\"><h3>Statistics</h3>");
  for (const xmlNode* child = check->children; child != nullptr; child = child->next) {
    if (!Named(child, "Statistics")) continue;
    // The history grows with every second: times.js fills it in.
    Raw("<div data-stats=\"");
    AttrText(Attr(check, "id"));
    Raw("\"></div>");
  }
  Raw("<dl class=\"facts\"><dt>Failures</dt><dd>");
  Text(First(Props(check, "FailCount")));
  Raw("</dd><dt>Restorations</dt><dd>");
  Text(First(Props(check, "BackupCount")));
  Raw("</dd><dt>Last failure</dt><dd>");
  Time(First(Props(check, "LastFailTime")));
  Raw("</dd><dt>Last restoration</dt><dd>");
  Time(First(Props(check, "LastBackupTime")));
  Raw("</dd>");
  if (Number(First(Props(check, "MaxFailTime"))) > 0) {
    Raw("<dt title=\"From the last restoration, or the start of counting, to a failure\">Time to a failure</dt><dd>");
    Seconds(Props(check, "MinFailTime"));
    Raw(" to ");
    Seconds(Props(check, "MaxFailTime"));
    Raw("</dd>");
  }
  Raw("<dt>Counting since</dt><dd>");
  Time(First(Props(check, "StatStartTime")));
  Raw("</dd></dl></section>");
}

// The settings of the check's own type that the rest of the page does not show.
void CheckPage::Details(const xmlNode* check) {
  constexpr std::string_view kShown =
      "|Type ID|Type Name|Status|State|Persistent Status|Statistics Saved|Log Enabled|Address|Description|Last "
      "Error|Interval|Interval On Error|Interval On Error As Ok|Interval Between Attempts|Retry Count|Timeout|"
      "Scheduler Periods|Scheduled Check State|Thread Priority|Thread Secured|Thread User Domain|Thread User "
      "Name|Thread Security Type|StatStartTime|LastFailTime|LastBackupTime|MaxFailTime|MinFailTime|CommonFailTime|"
      "CommonBackupTime|FailCount|BackupCount|";
  std::vector<const xmlNode*> rows;
  for (const xmlNode* child = check->children; child != nullptr; child = child->next) {
    std::string_view value;
    if (!Named(child, "Property") || !Attr(child, "value", value) || value.empty()) continue;
    const std::string_view name = Attr(child, "name");
    if (!name.empty() && name.front() == '_') continue;
    if (kShown.find("|" + std::string(name) + "|") != std::string_view::npos) continue;
    std::string lower(name);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower.find("pass") != std::string::npos) continue;
    rows.push_back(child);
  }
  if (rows.empty()) return;
  Raw("<section class=\"card wide flush\"><h3>Check settings</h3><table class=\"grid\"><thead><tr><th>Setting</th>"
      "<th>Value</th></tr></thead><tbody>");
  for (const xmlNode* row : rows) {
    const std::string_view value = Attr(row, "value");
    Raw("<tr><td class=\"lead\" data-label=\"Setting\"><b>");
    Text(Attr(row, "name"));
    Raw("</b></td><td data-label=\"Value\">");
    std::string_view type;
    const bool flag = Attr(row, "type", type) && type == "6";
    if (value == "__text__") {
      Raw("<pre class=\"text\">");
      Text(StringValue(row));
      Raw("</pre>");
    } else if (flag) {
      Raw(value == "1" ? "Yes" : "No");
    } else {
      Text(value);
    }
    Raw("</td></tr>");
  }
  Raw("</tbody></table></section>");
}

void CheckPage::Dependencies(const xmlNode* check) {
  std::vector<std::pair<std::string_view, bool>> ids;  // value, on failure
  for (int failed = 0; failed < 2; ++failed) {
    for (const xmlNode* id : Listed(check, failed != 0 ? "DependencyFailed" : "DependencyOK", "ID"))
      ids.emplace_back(Attr(id, "value"), failed != 0);
  }
  if (ids.empty()) return;
  Raw("<section class=\"card\"><h3>Runs only when</h3><dl class=\"facts\">");
  for (const auto& [value, failed] : ids) {
    Raw("<dt>");
    ItemLink(value);
    Raw("Check ");
    Text(value);
    Raw(failed ? "</a></dt><dd>has failed</dd>" : "</a></dt><dd>is OK</dd>");
  }
  Raw("</dl></section>");
}

void CheckPage::Alerts(const xmlNode* check) {
  const std::vector<const xmlNode*> alerts = Listed(check, "Alerts", "Alert");
  if (alerts.empty()) return;
  Raw("<section class=\"card flush\"><h3>Alerts</h3><table class=\"grid\"><thead><tr><th>Alert</th><th>Runs "
      "on</th></tr></thead><tbody>");
  for (const xmlNode* alert : alerts) {
    Raw("<tr><td class=\"name\" data-label=\"Alert\">");
    Text(First(Props(alert, "Type Name")));
    if (Any(Props(alert, "Blocked"), "1")) Raw("<span class=\"muted\"> (blocked)</span>");
    const std::string_view description = First(Props(alert, "Description"));
    if (!Blank(description)) {
      Raw("<div class=\"desc\">");
      Text(description);
      Raw("</div>");
    }
    Raw("</td><td data-label=\"Runs on\">");
    const bool onFail = Any(Props(alert, "ActivateOnFail"), "1");
    const bool onBackup = Any(Props(alert, "ActivateOnBackup"), "1");
    if (onFail) Raw(Any(Props(alert, "ActivateOnEveryFail"), "1") ? "every failure" : "first failure");
    if (onFail && onBackup) Raw(", ");
    if (onBackup) Raw("restoration");
    if (!onFail && !onBackup) Raw("<span class=\"muted\">never</span>");
    Raw("</td></tr>");
  }
  Raw("</tbody></table></section>");
}

void CheckPage::Events(const xmlNode* check) {
  const std::vector<const xmlNode*> logs = Listed(check, "Logs", "Log");
  Raw("<section class=\"card wide flush\"><h3>Recent events</h3>");
  if (logs.empty()) {
    Raw("<p class=\"muted\" style=\"padding: 0 18px\">No recent events for this check.</p>");
  } else {
    Raw("<table class=\"grid\"><thead><tr><th>Time</th><th>Severity</th><th>Message</th></tr></thead><tbody>");
    // Newest first.
    for (auto log = logs.rbegin(); log != logs.rend(); ++log) {
      const std::string_view severity = Attr(*log, "Severity");
      Raw("<tr><td class=\"nowrap\" data-label=\"Time\">");
      Text(Attr(*log, "Time"));
      Raw("</td><td data-label=\"Severity\"><span class=");
      Quoted("sev " + std::string(severity));
      Raw(">");
      Text(severity);
      Raw("</span></td><td data-label=\"Message\">");
      Text(Attr(*log, "Message"));
      Raw("</td></tr>");
    }
    Raw("</tbody></table>");
  }
  Raw("</section>");
}

// The banner of a page that is not the index, no log. The time of the
// export is filled in by times.js, not held by the page.
void CheckPage::Banner() {
  Raw("<header class=\"banner\"><div class=\"brand\"><span class=\"mark\"></span>Corvane</div><div "
      "class=\"sub\">Network status<span id=\"updated\"></span></div><nav><a href=\"index.htm\">Overview</a><a "
      "href=\"log.htm\">Recent events</a></nav></header>");
}

// A page of the status site holds only what changes when a check's status,
// state or settings do. The times that move on with every pass or export
// (when the site was written, when each check last ran, the spans of its
// statistics) live in times.js, the one file rewritten on every export,
// which fills them in where the page marks them. A periodic export then
// leaves every page whose checks did not change as it was.
void CheckPage::Footer() {
  Raw("<footer>Corvane network monitor</footer><script src=\"times.js\"></script></body></html>\n");
}

bool CheckPage::Make(const xmlDoc* document) {
  const xmlNode* check = document != nullptr ? xmlDocGetRootElement(document) : nullptr;
  if (check == nullptr || !Named(check, "Check")) return false;
  const std::string_view address = First(Props(check, "Address"));
  const std::string name = Blank(address) ? "NewItem" : std::string(address);
  const std::string_view status = First(ChildAttrs(check, "Status", "value"));
  const std::string cls = ClassOf(status);

  Raw("<!DOCTYPE html>\n<html lang=\"en\"><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
      "charset=UTF-8\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>Corvane "
      "\xE2\x80\x93 ");
  Text(name);
  Raw("</title><link rel=\"stylesheet\" href=\"main.css\"></head><body>");
  Banner();
  Raw("<main><div class=\"crumbs\"><a href=\"index.htm\">Overview</a>");
  for (const xmlNode* child = check->children; child != nullptr; child = child->next) {
    if (!Named(child, "Parent")) continue;
    Raw("<span class=\"sep\">\xE2\x80\xBA</span>");
    ItemLink(First(ChildAttrs(check, "Parent", "id")));
    Text(First(ChildAttrs(check, "Parent", "name")));
    Raw("</a>");
    break;
  }
  Raw("<span class=\"sep\">\xE2\x80\xBA</span>");
  Text(name);
  Raw("</div><div class=\"cards\">");
  Hero(check, name, status, cls);
  Settings(check, name);
  Statistics(check);
  Details(check);
  Dependencies(check);
  Alerts(check);
  Events(check);
  Raw("</div></main>");
  Footer();
  return ok_;
}

}  // namespace

namespace {

// The length of the valid UTF-8 sequence at text[i] (a scalar value in
// its shortest form), 0 when there is none.
size_t Utf8Length(std::string_view text, size_t i) {
  uint32_t cp = 0;
  const size_t length = DecodeUtf8(text, i, cp);
  return length != 0 && (cp < 0xD800 || cp > 0xDFFF) ? length : 0;
}

// A text as a JavaScript string literal that can stand in a script file or
// element: the quotes, the backslash, control characters, the markup
// characters (so that no "</script" or "<!--" can appear) and the two line
// separators JavaScript does not take in a literal are escaped, and bytes
// that are no UTF-8 become U+FFFD; all else is written as it is. A check's
// error is a remote server's text, and this is where it goes.
void JsString(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  const auto escaped = [&](unsigned code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 15];
  };
  out += '"';
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = Utf8Length(text, i);
    if (length == 0) {
      escaped(0xFFFD);
      ++i;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F || c == '\'' || c == '<' || c == '>' || c == '&') {
      escaped(c);
      ++i;
    } else if (length == 3 && text.substr(i, 3) == "\xE2\x80\xA8") {
      escaped(0x2028);
      i += 3;
    } else if (length == 3 && text.substr(i, 3) == "\xE2\x80\xA9") {
      escaped(0x2029);
      i += 3;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  out += '"';
}

// A share of the availability bar as the sheet shows it: the number in the
// value's brackets, 0 when there is none.
std::string Share(std::string_view value) {
  const double n = Number(Before(After(value, "("), "%"));
  return std::isnan(n) ? std::string("0") : NumberText(n);
}

// A span of the statistics without its share.
std::string_view SpanOf(std::string_view value) {
  const size_t at = value.find(" (");
  return at == std::string_view::npos ? value : value.substr(0, at);
}

// What fills the marks in: the export's time into the banner ("updated"),
// each check's last check time, and its statistics: how far back they
// reach, the availability bar and its legend, as the sheets wrote them
// into the pages before; and once the service stopped, the banner's note
// that it did (the one the sheets write from its last event), so that its
// stop need not make every page again. Then what the lists of checks leave
// out (see GroupPage::NoScript): each listed check's class, pill and error
// line, and each group's colour, pill, counts and tiles, as the sheets'
// status-pill, counts and tiles templates wrote them. A check's error is a
// remote server's text: it goes into the page as text (textContent), and
// everything of the statuses is made as elements, never parsed as markup.
constexpr const char kFill[] = R"js(
function h(t) { return String(t).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;"); }
function each(name, fill) {
  var marks = document.querySelectorAll("[" + name + "]");
  for (var i = 0; i < marks.length; ++i) {
    var v = c[marks[i].getAttribute(name)];
    marks[i].outerHTML = v ? fill(v) : "";
  }
}
var u = document.getElementById("updated");
if (u) u.outerHTML = s ? " \u00b7 updated " + h(s) : "";
var b = x && !document.querySelector(".stopped") ? document.querySelector("header.banner") : null;
if (b) b.insertAdjacentHTML("afterend", "<div class=\"stopped\">The service stopped at " + h(x) +
  ": the checks do not run and these pages are no longer updated.</div>");
each("data-last", function (v) { return h(v[0]); });
each("data-stats", function (v) {
  if (v.length < 10) return "";
  return "<p class=\"muted\">History of the last " + h(v[3]) + "</p><div class=\"bar\" title=\"OK " + h(v[4]) +
    "%, error " + h(v[5]) + "%, not checked " + h(v[6]) + "%\"><span class=\"ok\" style=\"width: " + h(v[4]) +
    "%\"></span><span class=\"err\" style=\"width: " + h(v[5]) + "%\"></span><span class=\"none\" style=\"width: " +
    h(v[6]) + "%\"></span></div><div class=\"legend\"><span><i class=\"ok\"></i>OK " + h(v[4]) + "% \u00b7 " + h(v[7]) +
    "</span><span><i class=\"err\"></i>Error " + h(v[5]) + "% \u00b7 " + h(v[8]) +
    "</span><span><i class=\"none\"></i>Not checked " + h(v[6]) + "% \u00b7 " + h(v[9]) + "</span></div>";
});
function mark(name, table, fill) {
  var marks = document.querySelectorAll("[" + name + "]");
  for (var i = 0; i < marks.length; ++i) {
    var key = marks[i].getAttribute(name);
    marks[i].removeAttribute(name);
    if (Object.prototype.hasOwnProperty.call(table, key)) fill(marks[i], table[key]);
  }
}
function el(tag, cls, text) {
  var e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}
function cls(t) {
  var k = "|OK:ok|Error:err|Alerting:alert|Checking:busy|", at = k.indexOf("|" + t + ":");
  var r = at < 0 ? "" : k.slice(at + t.length + 2);
  return r.slice(0, r.indexOf("|")) || "none";
}
function pill(t) {
  var k = cls(t), p = el("span", "pill " + k), i = el("img");
  i.setAttribute("alt", "");
  i.setAttribute("src", k == "ok" ? "status_ok.gif" : k == "err" || k == "alert" ? "status_err.gif" : "status_query.gif");
  p.appendChild(i);
  p.appendChild(document.createTextNode(/^[ \t\r\n]*$/.test(t) ? "Not checked" : t));
  return p;
}
function worst(v) { return v[0] > 0 ? "err" : v[1] > 0 ? "alert" : v[2] > 0 && v[3] == 0 ? "ok" : "none"; }
mark("data-check", c, function (e, v) {
  e.className = cls(v[1]);
  if (v[2]) e.children[0].appendChild(el("div", "error-text", v[2]));
  e.children[1].appendChild(pill(v[1]));
});
mark("data-worst", g, function (e, v) { e.className = (e.className ? e.className + " " : "") + worst(v); });
mark("data-pill", g, function (e, v) {
  var w = worst(v);
  e.appendChild(pill(w == "err" ? "Error" : w == "alert" ? "Alerting" : w == "ok" ? "OK" : "Not checked"));
});
mark("data-sum", g, function (e, v) { e.textContent = String(v[0] + v[1] + v[2] + v[3]); });
mark("data-counts", g, function (e, v) {
  var n = [["err", "error"], ["alert", "alerting"], ["ok", "OK"], ["none", "not checked"]];
  for (var i = 0; i < 4; ++i) if (v[i] > 0) e.appendChild(el("span", "count " + n[i][0], v[i] + " " + n[i][1]));
});
mark("data-tiles", g, function (e, v) {
  var n = [["all", "Checks", v[0] + v[1] + v[2] + v[3]], ["ok", "OK", v[2]], ["err", "Error", v[0]],
    ["alert", "Alerting", v[1]], ["none", "Not checked", v[3]]];
  for (var i = 0; i < 5; ++i) {
    var t = el("div", "tile " + n[i][0]);
    t.appendChild(el("b", "", String(n[i][2])));
    t.appendChild(el("span", "", n[i][1]));
    e.appendChild(t);
  }
});
})();
)js";

}  // namespace

void AddCheckTimes(std::string& entries, uint32_t id, std::string_view lastCheck, std::string_view status,
                   std::string_view error, const std::array<std::string_view, 4>* statistics) {
  if (!entries.empty()) entries += ",\n";
  entries += std::to_string(id);
  entries += ':';
  entries += '[';
  JsString(entries, lastCheck);
  entries += ',';
  JsString(entries, status);
  entries += ',';
  // The error line shows under a check in error or alerting only, as the
  // check's document would hold its text.
  const std::string cls = ClassOf(status);
  const std::string shown = cls == "err" || cls == "alert" ? XmlSafeText(error) : std::string();
  JsString(entries, Blank(shown) ? std::string_view() : std::string_view(shown));
  if (statistics != nullptr) {
    const auto& [total, ok, failed, stopped] = *statistics;
    const std::string okShare = Share(ok), errorShare = Share(failed), stoppedShare = Share(stopped);
    const std::string_view texts[] = {SpanOf(total), okShare,        errorShare,     stoppedShare,
                                      SpanOf(ok),    SpanOf(failed), SpanOf(stopped)};
    for (std::string_view text : texts) {
      entries += ',';
      JsString(entries, text);
    }
  }
  entries += ']';
}

void AddGroupTally(std::string& groups, uint32_t id, const std::array<uint32_t, 4>& tally) {
  if (!groups.empty()) groups += ",\n";
  groups += std::to_string(id);
  groups += ":[";
  for (size_t i = 0; i < tally.size(); ++i) {
    if (i != 0) groups += ',';
    groups += std::to_string(tally[i]);
  }
  groups += ']';
}

int StatusSlot(std::string_view status) {
  return status == "Error" ? 0 : status == "Alerting" ? 1 : status == "OK" ? 2 : 3;
}

std::string SiteTimesHead(std::string_view stamp, std::string_view stopped, std::string_view groups) {
  std::string head =
      "// The times and statuses of the last export, filled into the pages that include this.\n(function () {\nvar "
      "s = ";
  JsString(head, NormalizeSpace(stamp));
  head += ";\nvar x = ";
  JsString(head, NormalizeSpace(stopped));
  head += ";\nvar g = {\n";
  head += groups;
  head += "\n};\nvar c = {\n";
  return head;
}

std::string_view SiteTimesTail() {
  static const std::string tail = std::string("\n};") + kFill;
  return tail;
}

std::string SiteTimesScript(std::string_view stamp, const std::string& entries, std::string_view stopped,
                            std::string_view groups) {
  std::string script = SiteTimesHead(stamp, stopped, groups);
  script += entries;
  script += SiteTimesTail();
  return script;
}

bool MakeCheckPage(const XmlSaver& page, std::string& html) {
  html.clear();
  return CheckPage(html).Make(page.Document());
}

bool MakeGroupPage(const XmlSaver& page, std::string& html) {
  html.clear();
  return GroupPage(html).Page(page.Document());
}

bool MakeIndexPart(const XmlSaver& page, std::string& html) {
  html.clear();
  return GroupPage(html).Part(page.Document());
}

bool MakeCheckRow(const XmlSaver& page, std::string& html) {
  html.clear();
  return GroupPage(html).CheckRow(page.Document());
}

bool MakeTopGroup(std::string_view id, std::string_view name, const std::vector<const TopRow*>& rows,
                  const std::vector<TopGroup>& groups, TopPieces& section, TopPieces& page) {
  std::string out;
  return GroupPage(out).Top(id, name, rows, groups, section, page);
}

}  // namespace _data
