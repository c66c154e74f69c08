// The site's check and group pages and the index's sections (check.xsl,
// group.xsl and tree_part.xsl, with the common.xsl they include) made in
// code: an export makes thousands of these pages, and the sheets, run by
// libxslt, cost some 250 us a check page where this costs a few. The code
// reads the page's document as the sheet does and writes the bytes
// libxslt's HTML writer gives; it is used only while the sheets are the
// ones the program ships (a sheet the user edited is run as it is), and it
// gives up on a document it was not written for, which the sheet then makes.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace _data {

class XmlSaver;

// True when text is that of the program's own sheet of that name
// ("check.xsl", "common.xsl", "group.xsl", "tree_part.xsl" or "tree.xsl"),
// byte for byte.
bool IsShippedSheet(const std::string& name, const std::string& text);

// What the sheets make of a finalized document, into html: check.xsl of a
// check's ("Check" at its root), group.xsl and tree_part.xsl of a group's
// ("Group"). False, with html unspecified, when the document holds
// something the code does not follow the sheet through.
bool MakeCheckPage(const XmlSaver& page, std::string& html);
bool MakeGroupPage(const XmlSaver& page, std::string& html);
bool MakeIndexPart(const XmlSaver& page, std::string& html);

// The top group's page and its section of the index without its whole
// document, which holds every check of the tree: from the rows of its own
// checks (MakeCheckRow of each check's own document, "Check" at its root)
// and the groups in it, each with the section MakeIndexPart (or
// tree_part.xsl) made of it, both in the top group's order. The bytes are
// those of the sheets of the whole document; false, with the results
// unspecified, when the code gave up on something (the sheets then make
// them of the whole document).
struct TopRow {
  std::string html;
};
struct TopGroup {
  std::string id, name;
  std::string_view section;  // the group's part, which outlives this
};
// A text made of pieces, one after another: the markup made for it (owned)
// and the rows' and groups' texts, which it points at and must not outlive.
struct TopPieces {
  std::deque<std::string> owned;
  std::vector<std::string_view> pieces;
};
bool MakeCheckRow(const XmlSaver& page, std::string& html);
bool MakeTopGroup(std::string_view id, std::string_view name, const std::vector<const TopRow*>& rows,
                  const std::vector<TopGroup>& groups, TopPieces& section, TopPieces& page);

// times.js, the one file of the site written again on every export: the
// site's pages hold no time that moves on by itself, and the lists of
// checks no status; this fills those in where a page marks them.
// AddCheckTimes adds a check's entry: its last check time as its page's
// document holds it, its status text and the error shown under it in a list
// (kept only while the status is an error or alerting), and, when
// statistics is given, the values of its statistics' "Total", "Ok", "Error"
// and "Stopped". AddGroupTally adds a group's: how many checks at and below
// it are in error, alerting, OK, and anything else (StatusSlot of a status
// text). SiteTimesScript makes the file of stamp (the export's time), the
// checks' entries and the groups'; stopped, when not blank, is when the
// monitoring stopped, which every page's banner then says.
void AddCheckTimes(std::string& entries, uint32_t id, std::string_view lastCheck, std::string_view status,
                   std::string_view error, const std::array<std::string_view, 4>* statistics);
void AddGroupTally(std::string& groups, uint32_t id, const std::array<uint32_t, 4>& tally);
int StatusSlot(std::string_view status);
std::string SiteTimesScript(std::string_view stamp, const std::string& entries, std::string_view stopped = {},
                            std::string_view groups = {});
// The script around the checks' entries, for a writer that puts them in
// between without joining them into one more string: head (which holds the
// groups' entries), entries, tail.
std::string SiteTimesHead(std::string_view stamp, std::string_view stopped, std::string_view groups = {});
std::string_view SiteTimesTail();

}  // namespace _data
