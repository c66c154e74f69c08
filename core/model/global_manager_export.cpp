// GlobalManager: the tree as XML, as an HTML site, as a WML page, and the
// statistics reports over a period. Every export builds XML documents with the
// XML writer and turns them into pages with the style sheets of the program's
// "xslt" folder (the site's pictures and style sheet are copied from there).

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <ctime>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "core/model/alert_manager.h"
#include "core/model/c_format.h"
#include "core/model/check_data.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "core/model/recent_event_log.h"
#include "core/model/run_tasks.h"
#include "core/model/site_pages.h"
#include "core/model/status_texts.h"
#include "core/model/user_interface.h"
#include "core/model/xml_saver.h"
#include "platform/logger/logger.h"
#include "system/atomic_file.h"
#include "system/date_time_utils.h"
#include "system/file_system.h"
#include "system/info.h"
#include "system/system_error.h"
#include "system/text.h"

namespace {

// What every HTML site gets beside its pages.
constexpr const char* kSiteFiles[] = {
    "banner.jpg",  "block.jpg",   "block_err.jpg",    "main.css",      "st_start.gif",
    "st_stop.gif", "st_hold.gif", "status_query.gif", "status_ok.gif", "status_err.gif",
};

constexpr const char* kPeriodDate = "%d %b %Y";

void ApplyOptions(_data::XmlSaver& saver, const _data::XmlSaverData& options) {
  saver.put_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS(options.get_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS());
  saver.put_SaveDependenciesPROP_XML_SAVE_DEPENDS(options.get_SaveDependenciesPROP_XML_SAVE_DEPENDS());
  saver.put_SaveAlertsPROP_XML_SAVE_ALERTS(options.get_SaveAlertsPROP_XML_SAVE_ALERTS());
  saver.put_SaveAlertDescPROP_XML_SAVE_ALERT_DESC(options.get_SaveAlertDescPROP_XML_SAVE_ALERT_DESC());
  saver.put_SaveStatPROP_XML_SAVE_STATISTICS(options.get_SaveStatPROP_XML_SAVE_STATISTICS());
}

// The target folder as this system names it, made when missing.
std::string PrepareFolder(const std::string& folder) {
  std::string local = bastrel::FileSystem::LocalPath(folder.c_str());
  if (local.empty()) local.push_back('.');
  bastrel::FileSystem::EnsurePath(local.c_str());
  if (local.back() != '/') local += '/';
  return local;
}

// The files of one export, replaced together when it is done: an export
// that fails half-way leaves the pages as they were, and a page whose bytes
// did not change keeps its file, so a periodic export writes and flushes
// only what changed. Pages may be added from several threads at once.
class SiteWriter {
 public:
  // What earlier exports that were killed half-way left goes first: each
  // left a temporary per page, and only a completed export would clear them.
  SiteWriter(std::string folder, int refresh)
      : folder_(std::move(folder)), refresh_(refresh), reload_(_data::HtmlPageText(std::string(), refresh)) {
    bastrel::RemoveStaleTemporaries(folder_);
  }

  void Page(const std::string& name, const std::string& text) {
    const std::string_view whole(text);
    Page(name, {&whole, 1});
  }
  // A page of these pieces one after another, streamed to its file: the
  // index and the top group's page hold every check's row, megabytes that
  // are not copied into one more string, nor again for the reload.
  void Page(const std::string& name, std::span<const std::string_view> pieces,
            const bastrel::AtomicFileBatch::Decode& decode = {}) {
    if (refresh_ > 0) {
      std::vector<std::string_view> withReload(pieces.begin(), pieces.end());
      withReload.push_back(reload_);
      batch_.Add(folder_ + name, withReload, decode);
    } else {
      batch_.Add(folder_ + name, pieces, decode);
    }
  }
  // A missing picture must not stop an export: it is left out.
  void CopyTemplate(const char* name) {
    std::string content;
    try {
      content = _data::LoadXslTemplate(name);
    } catch (const std_error::Error&) {
      return;
    }
    batch_.Add(folder_ + name, content);
  }
  // A file of the site as it is, without the pages' reload.
  void File(const std::string& name, const std::string& text) { batch_.Add(folder_ + name, text); }
  void File(const std::string& name, std::span<const std::string_view> pieces) { batch_.Add(folder_ + name, pieces); }
  void Commit() { batch_.Commit(); }

 private:
  std::string folder_;
  int refresh_;
  std::string reload_;  // what HtmlPageText puts after a page
  bastrel::AtomicFileBatch batch_;
};

_data::XslTemplate Sheet(const char* name) { return _data::ParseXslTemplate(name); }

// A sheet parsed before the first page, or, when it is the program's own
// (which parses) and the code makes its pages, only once a page needs it: a
// parsed sheet with the common.xsl it includes is a megabyte or two.
class LazySheet {
 public:
  LazySheet(const char* name, bool later) : name_(name) {
    if (!later) sheet_.emplace(Sheet(name));
  }
  // May be called from several threads.
  const _data::XslTemplate& Get() {
    std::call_once(parsed_, [this] {
      if (!sheet_) sheet_.emplace(Sheet(name_));
    });
    return *sheet_;
  }

 private:
  const char* name_;
  std::once_flag parsed_;
  std::optional<_data::XslTemplate> sheet_;
};

// Whether a sheet and the common.xsl it includes are the ones the program
// ships: its pages are then made in code.
bool Shipped(const char* name) {
  try {
    return _data::IsShippedSheet(name, _data::LoadXslTemplate(name)) &&
           _data::IsShippedSheet("common.xsl", _data::LoadXslTemplate("common.xsl"));
  } catch (const std_error::Error&) {
    return false;
  }
}

// Older style sheets declare "UTF-16" in front of text that is UTF-8; the
// declaration is put right, and only the declaration: a check's own text may
// well contain those letters.
void DeclareUtf8(std::string& text) {
  if (text.rfind("<?xml", 0) != 0) return;
  const size_t end = text.find("?>");
  if (end == std::string::npos) return;
  const std::string declaration = bastrel::ReplaceAll(text.substr(0, end), "UTF-16", "UTF-8");
  text = declaration + text.substr(end);
}

// One report run: its period, its summary document and its pages.
struct Report {
  const time_t* from;
  const time_t* to;
  std::string period;
  _data::XmlSaver& summary;
  const _data::XmlSaverData& options;
  const _data::XslTemplate& detailSheet;
  SiteWriter& pages;
  // What the reported checks' histories span of the period: the earliest
  // first event and the latest end (the period's end, or now).
  std::optional<int64_t> earliest, latest;
};

void ReportCheckHTML(Report& report, IProtoItem& check) {
  int32_t first = 0, last = 0;
  check.Period(nullptr, report.to, first, last);
  report.earliest = std::min<int64_t>(report.earliest.value_or(first), first);
  report.latest = std::max<int64_t>(report.latest.value_or(last), last);
  report.summary.AddNodePush("Check");
  check.SaveShortXML(report.summary);
  check.SaveSummaryXml(report.from, report.to, report.summary);
  report.summary.NodePop();

  _data::XmlSaver detail("Reports");
  ApplyOptions(detail, report.options);
  detail.SetProperty("Period", report.period);
  // The page's own time stamp; the summary keeps one for the whole report.
  detail.AddTimeStampNode();
  detail.AddNodePush("Detailed");
  detail.AddNodePush("Check");
  detail.SetProperty("Period", report.period);
  check.SaveShortXML(detail);
  detail.AddNodePush("Events");
  check.SaveFullXML(report.from, report.to, detail);
  detail.NodePop();
  detail.NodePop();
  detail.NodePop();
  detail.Finalize();
  report.pages.Page(bastrel::Format("report_item%u.htm", check.id()), detail.ApplyXSL(report.detailSheet));
}

void ReportGroupHTML(Report& report, const IGroupItem& group, bool recursive) {
  group.WalkBelow([&](const ItemPtr& child, size_t) {
    if (child->is_filter()) return false;
    if (IProtoItem* check = child->as_proto()) {
      ReportCheckHTML(report, *check);
      return false;
    }
    return recursive && child->as_group() != nullptr;
  });
}

// Says in the log that an export left out what was too deep to show.
void LogCut(const char* what) {
  Logger::LogEvent('G', "EXPORT", std_error::SEVERITY_ERROR, 0,
                   bastrel::Format("The group tree is too deep to show: %s leaves out the groups nested more than "
                                   "%d levels deep.",
                                   what, _data::kMaxExportDepth - 2),
                   0, 0xFFFFFFFFu);
}

// The index's section of a group right below the top group, made from the
// group's own document on the thread that makes the group's page: the index
// is then no longer one large document and transform on one thread.
struct IndexPart {
  std::string html;
  bool made = false;
};

// The section in the part sheet's text: all but the line break the writer
// puts at the end of a whole page.
std::string_view PartSection(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

// The index with each part in place of its mark ("<!--part N-->"), as the
// pieces of its file, which refer to index and parts. False unless every
// part used is marked exactly once (a sheet that shows those groups in some
// other way): the index is then made whole. Text from the tree cannot forge
// a mark: the page escapes its "<".
bool PutParts(const std::string& index, const std::vector<IndexPart>& parts, const std::vector<bool>& used,
              std::vector<std::string_view>& pieces) {
  constexpr std::string_view kMark = "<!--part ", kClose = "-->";
  std::vector<bool> seen(parts.size(), false);
  pieces.clear();
  size_t from = 0;
  for (size_t at = index.find(kMark); at != std::string::npos; at = index.find(kMark, from)) {
    const size_t number = at + kMark.size();
    const size_t close = index.find(kClose, number);
    if (close == std::string::npos) return false;
    size_t slot = 0;
    const std::string_view digits(index.data() + number, close - number);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    for (char digit : digits) slot = slot * 10 + static_cast<size_t>(digit - '0');
    if (slot >= parts.size() || !used[slot] || seen[slot]) return false;
    seen[slot] = true;
    pieces.emplace_back(index.data() + from, at - from);
    pieces.emplace_back(parts[slot].html);
    from = close + kClose.size();
  }
  if (seen != used) return false;
  pieces.emplace_back(index.data() + from, index.size() - from);
  return true;
}

}  // namespace

// ---- the export lock --------------------------------------------------------------------------

GlobalManager::ExportLock::ExportLock(GlobalManager& manager) : manager_(manager) {
  // The states are taken before the fires are locked: a change in between
  // was posted as usual, and at worst asks for one more save.
  manager_.BeginExport();
  try {
    fires_ = std::make_unique<CIncrementer>(manager_.LockFires());
  } catch (...) {
    manager_.EndExport();
    throw;
  }
}

GlobalManager::ExportLock::~ExportLock() {
  fires_.reset();
  manager_.EndExport();
}

std::vector<std::pair<uint32_t, int32_t>> GlobalManager::SnapshotStates() const {
  // A flat list: at 10,000 checks a map's nodes would be half a megabyte,
  // taken twice an export.
  std::vector<uint32_t> ids = GetIds();
  std::sort(ids.begin(), ids.end());
  std::vector<std::pair<uint32_t, int32_t>> states;
  states.reserve(ids.size());
  for (uint32_t id : ids) states.emplace_back(id, GetState(id));
  return states;
}

void GlobalManager::BeginExport() {
  std::lock_guard<std::mutex> guard(exportLock_);
  if (exportDepth_++ == 0) exportStates_ = SnapshotStates();
}

void GlobalManager::EndExport() {
  bool changed = false;
  {
    std::lock_guard<std::mutex> guard(exportLock_);
    if (--exportDepth_ != 0) return;
    changed = SnapshotStates() != exportStates_;
    exportStates_ = {};
  }
  // A state change while the fires were locked had its autosave request
  // dropped; it is made now instead.
  if (changed) CmdAutosave();
}

// ---- XML ----------------------------------------------------------------------------------------

void GlobalManager::GenerateXML(_data::XmlSaver& saver, const IGroupItem::SavePart& part) {
  saver.AddTimeStampNode();
  if (ItemPtr root = TopItem()) {
    saver.AddNodePush("Group");
    saver.SetProperty("id", root->id());
    if (const IGroupItem* group = root->as_group(); group != nullptr && part) {
      group->SaveXML(saver, part);
    } else {
      root->SaveXML(saver);
    }
    saver.NodePop();
  }
  saver.AddNodePush("Logs");
  recentLog_->SaveXML(saver);
  saver.NodePop();
}

std::string GlobalManager::AsXML(const _data::XmlSaverData& options) {
  ExportLock lock(*this);
  _data::XmlSaver saver("Checks");
  ApplyOptions(saver, options);
  GenerateXML(saver);
  saver.Finalize();
  if (saver.IsCut()) LogCut("the XML export");
  return saver.AsText();
}

std::set<uint32_t> GlobalManager::TooDeepToShow() const {
  std::set<uint32_t> hidden;
  const ItemPtr root = TopItem();
  if (!root) return hidden;
  // The index holds the top group at level 2; its pages show what it shows.
  root->as_group()->WalkBelow([&](const ItemPtr& item, size_t level) {
    if (item->as_group() == nullptr || item->is_filter()) return false;
    if (level + 2 <= static_cast<size_t>(_data::kMaxExportDepth)) return true;
    for (const ItemPtr& below : CollectSubtree(item->id())) hidden.insert(below->id());
    return false;
  });
  return hidden;
}

// ---- HTML and WML -------------------------------------------------------------------------------

// ---- what an export made its pages of -------------------------------------------------------

namespace {

// FNV-1a over the inputs of a page: equal inputs make equal bytes.
struct Inputs {
  uint64_t hash = 1469598103934665603ull;
  void Bytes(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  }
  void Text(std::string_view text) {
    Number(text.size());
    Bytes(text.data(), text.size());
  }
  void Number(uint64_t number) { Bytes(&number, sizeof number); }
};

// What a check's row in the lists (the index, its group's page) shows:
// its name, link, type and host, whether it was ever checked, and its
// state. Its status and error are not among them: times.js fills those in,
// so a check changing state leaves the lists as they are.
bool InRow(uint32_t id) {
  return id == _data::IDP_ADDRESS || id == _data::IDP_DESCRIPTION || id == _data::IDP_TYPE_NAME ||
         id == _data::IDP_STATE;
}

// Every value of a bag but the time of the last check, which moves on with
// every pass and reaches the pages only through times.js; and into row,
// when given, those a check's row shows.
void AddBag(Inputs& inputs, const _data::BaseData& bag, Inputs* row = nullptr) {
  // In id order, numbers first, read in place: the export reads every bag of
  // the tree each period, and copies of them were most of its work.
  bag.VisitValues(
      [&](uint32_t id, const _data::NumberProperty& property, const _data::NumberPropertyData& value) {
        if (id == _data::IDP_EVL_LAST_CHECK_TIME) return;
        for (Inputs* into : {&inputs, row != nullptr && InRow(id) ? row : nullptr}) {
          if (into == nullptr) continue;
          into->Number(id);
          into->Number(static_cast<uint64_t>(property.kind));
          into->Bytes(value.bytes, sizeof value.bytes);
        }
      },
      [&](uint32_t id, const _data::StringProperty& property, const std::string& value) {
        for (Inputs* into : {&inputs, row != nullptr && InRow(id) ? row : nullptr}) {
          if (into == nullptr) continue;
          into->Number(id);
          into->Number((property.password ? 1u : 0u) | (property.longText ? 2u : 0u));
          into->Text(value);
        }
      });
}

bool NeverChecked(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos || text.substr(0, 11) == "01 Jan 1970" ||
         text.substr(0, 11) == "31 Dec 1969";
}

// The pages an export remembers are an item's ("item<id>.htm", keyed by
// its id) and the index, keyed above every id.
constexpr uint64_t kIndexPage = uint64_t{1} << 32;

std::string PageName(uint64_t key) {
  return key == kIndexPage ? std::string("index.htm") : bastrel::Format("item%u.htm", static_cast<uint32_t>(key));
}

// The rows of the index kept from one export to the next, each deflated
// with a row of the same site as its dictionary: 10,000 rows were 4.3 MB
// of markup that differs from row to row in a few names and numbers, held
// all the time, and they are unpacked one at a time as the index is
// written. A packed row is its size (four bytes) and its raw deflate.
class RowPacker {
 public:
  // The dictionary is the first row given (or the one a former packer
  // used, whose rows this one then unpacks too); several threads may pack.
  explicit RowPacker(std::string dictionary = std::string()) : dictionary_(std::move(dictionary)) {
    if (!dictionary_.empty()) std::call_once(chosen_, [] {});
  }
  const std::string& Dictionary() const { return dictionary_; }

  std::string Pack(std::string_view row) {
    std::call_once(chosen_, [&] { dictionary_.assign(row.substr(0, kWindow / 2)); });
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -kWindowBits, 2, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::bad_alloc();
    std::string packed(4 + deflateBound(&stream, static_cast<uLong>(row.size())), '\0');
    const uint32_t size = static_cast<uint32_t>(row.size());
    for (int i = 0; i < 4; ++i) packed[static_cast<size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
    deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary_.data()),
                         static_cast<uInt>(dictionary_.size()));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    stream.avail_in = static_cast<uInt>(row.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data() + 4);
    stream.avail_out = static_cast<uInt>(packed.size() - 4);
    const int result = deflate(&stream, Z_FINISH);
    packed.resize(4 + stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("A row of the index cannot be packed.");
    packed.shrink_to_fit();
    return packed;
  }

  std::string_view Unpack(std::string_view packed, std::string& buffer) const {
    if (packed.size() < 4) throw std::runtime_error("A row of the index was lost.");
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
      size |= static_cast<uint32_t>(static_cast<unsigned char>(packed[static_cast<size_t>(i)])) << (8 * i);
    buffer.resize(size);
    z_stream stream{};
    if (inflateInit2(&stream, -kWindowBits) != Z_OK) throw std::bad_alloc();
    inflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary_.data()),
                         static_cast<uInt>(dictionary_.size()));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + 4));
    stream.avail_in = static_cast<uInt>(packed.size() - 4);
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = size;
    const int result = inflate(&stream, Z_FINISH);
    const bool whole = result == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    if (!whole) throw std::runtime_error("A row of the index was lost.");
    return buffer;
  }

 private:
  // A small window (and state) suffices for a dictionary and a row.
  static constexpr int kWindowBits = 11;
  static constexpr size_t kWindow = size_t{1} << kWindowBits;
  std::once_flag chosen_;
  std::string dictionary_;
};

// Short texts of one export side by side in a few large blocks rather than
// an allocation each: times.js has an entry for each of 10,000 checks, and
// their own allocations (with the slack of their growing) were scattered
// over the export threads' heaps. Add may be called from several threads.
class TextBlocks {
 public:
  std::string_view Add(std::string_view text) {
    std::lock_guard<std::mutex> guard(lock_);
    if (blocks_.empty() || size_ - used_ < text.size()) {
      size_ = std::max(kBlock, text.size());
      blocks_.emplace_back(new char[size_]);
      used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    std::copy(text.begin(), text.end(), at);
    used_ += text.size();
    return {at, text.size()};
  }

 private:
  static constexpr size_t kBlock = 64 * 1024;
  std::mutex lock_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t size_ = 0, used_ = 0;
};

// A page as the last export left it: what it was made of and its file (a
// hash of its device, inode, size and time, which any change of the file
// by other hands changes).
struct SitePage {
  uint64_t key = 0;
  uint64_t inputs = 0;
  uint64_t file = 0;
};

// The row of a check right below the top group, and what it was made of.
struct KeptRow {
  uint32_t id = 0;
  uint64_t inputs = 0;
  _data::TopRow row;
};

template <typename Item, typename Key>
auto FindSorted(std::vector<Item>& items, Key key, Key Item::*field) {
  const auto at = std::lower_bound(items.begin(), items.end(), key,
                                   [field](const Item& item, Key wanted) { return item.*field < wanted; });
  return at != items.end() && (*at).*field == key ? at : items.end();
}

}  // namespace

// Flat lists sorted by key rather than maps of names: at 10,000 checks the
// nodes and names of maps were a few megabytes held from one export to the
// next, spread over the heap so that it could not be given back.
struct GlobalManager::SiteMemory {
  // The folder, the reload, the options: a change makes every page again.
  std::string settings;
  std::vector<SitePage> pages;  // by key
  // The index's section of each group right below the top one.
  std::map<uint32_t, std::pair<uint64_t, IndexPart>> parts;
  std::vector<KeptRow> rows;  // by id, packed
  std::string dictionary;     // the rows' (RowPacker)
};

namespace {

uint64_t FileHash(const struct stat& status) {
  Inputs file;
  file.Number(static_cast<uint64_t>(status.st_dev));
  file.Number(static_cast<uint64_t>(status.st_ino));
  file.Number(static_cast<uint64_t>(status.st_size));
  file.Number(static_cast<uint64_t>(status.st_mtim.tv_sec));
  file.Number(static_cast<uint64_t>(status.st_mtim.tv_nsec));
  return file.hash;
}

bool SameFile(const std::string& path, const SitePage& page) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return FileHash(status) == page.file;
}

bool NoteFile(const std::string& path, SitePage& page) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  page.file = FileHash(status);
  return true;
}

}  // namespace

// ---- HTML and WML -------------------------------------------------------------------------------

void GlobalManager::AsHTML(const std::string& folder, int refresh, const _data::XmlSaverData& options,
                           time_t stoppedAt) {
  ExportLock lock(*this);
  std::lock_guard<std::mutex> siteGuard(siteLock_);
  const std::string target = PrepareFolder(folder);
  // Every style sheet is read before the first page is made, so a missing or
  // broken one stops the export with the old site untouched. Those whose
  // pages the code makes are the program's own, and parsed only if the code
  // gives up on a page.
  const _data::XslTemplate treeSheet = Sheet("tree.xsl");
  const bool checksInCode = Shipped("check.xsl");
  const bool treeShipped = Shipped("tree.xsl");
  const bool groupsInCode = Shipped("group.xsl");
  const bool partsInCode = Shipped("tree_part.xsl");
  LazySheet groupSheet("group.xsl", groupsInCode);
  LazySheet checkSheet("check.xsl", checksInCode);
  const _data::XslTemplate logSheet = Sheet("log.xsl");
  // Without it (older sheets) the index is made whole, as one document.
  std::optional<LazySheet> partSheet;
  try {
    partSheet.emplace("tree_part.xsl", partsInCode);
  } catch (const bastrel::SystemError&) {
  }

  const std::vector<uint32_t> ids = GetIds();
  // Items too deep for the index get no page of their own either.
  const std::set<uint32_t> hidden = TooDeepToShow();
  if (!hidden.empty()) LogCut("the HTML export");
  const ItemPtr root = TopItem();
  const uint32_t rootId = root ? root->id() : kNoParent;

  // A page is made again only when what it is made of changed since the
  // last export, while the pages are made by the code (whose every input is
  // known) and the index by the shipped sheet; anything else, or other
  // settings, makes every page.
  const bool trackable = checksInCode && groupsInCode && partsInCode && treeShipped && partSheet && hidden.empty();
  std::string settings = target;
  settings += bastrel::Format(
      "|%d|%d%d%d%d%d", refresh, options.get_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS(),
      options.get_SaveDependenciesPROP_XML_SAVE_DEPENDS(), options.get_SaveAlertsPROP_XML_SAVE_ALERTS(),
      options.get_SaveAlertDescPROP_XML_SAVE_ALERT_DESC(), options.get_SaveStatPROP_XML_SAVE_STATISTICS());
  // The folder's memory is taken out for the export, and put back only
  // once it is done.
  std::shared_ptr<SiteMemory> folderMemory;
  for (auto it = siteMemory_.begin(); it != siteMemory_.end(); ++it) {
    if ((*it)->settings != settings) continue;
    folderMemory = *it;
    siteMemory_.erase(it);
    break;
  }
  const bool incremental = trackable && folderMemory;
  SiteWriter site(target, refresh);
  for (const char* name : kSiteFiles) site.CopyTemplate(name);
  SiteMemory previous = incremental ? std::move(*folderMemory) : SiteMemory();
  folderMemory.reset();
  auto memory = std::make_shared<SiteMemory>();
  memory->settings = settings;
  RowPacker packer(previous.dictionary);

  // The groups right below the top one are the index's parts, and their
  // pages (the largest, with everything below them) go first. A tree cut
  // for depth is left whole: a group's own document is cut deeper than the
  // index's. The parts leave the statuses to times.js, as the shipped index
  // does: an index sheet of the user's own gets the whole tree.
  std::map<uint32_t, size_t> partOf;
  std::vector<uint32_t> order;
  order.reserve(ids.size());
  if (root && root->as_group() != nullptr && partSheet && treeShipped && hidden.empty()) {
    const ChildList children = root->as_group()->get_childs();
    for (uint32_t id : children.ids()) {
      const ItemPtr item = GetItem(id);
      if (item && item->is_group() && !item->is_filter() && partOf.emplace(id, partOf.size()).second)
        order.push_back(id);
    }
  }
  for (uint32_t id : ids)
    if (id != rootId && partOf.count(id) == 0) order.push_back(id);
  std::vector<IndexPart> parts(partOf.size());
  // The top group's page and section are made of its checks' rows and its
  // groups' parts (its whole document holds every check of the tree), while
  // everything in it is made in code.
  std::vector<uint32_t> topChildren;
  bool topInCode = trackable && root && root->as_group() != nullptr;
  if (topInCode) {
    const ChildList children = root->as_group()->get_childs();
    for (uint32_t id : children.ids()) {
      const ItemPtr item = GetItem(id);
      if (!item) continue;
      if (item->is_filter() || (item->as_group() == nullptr && !item->is_proto())) topInCode = false;
      topChildren.push_back(id);
    }
  }
  std::vector<KeptRow> topRows;  // by id
  for (uint32_t id : topChildren)
    if (partOf.count(id) == 0) topRows.push_back({id, 0, {}});
  std::sort(topRows.begin(), topRows.end(), [](const KeptRow& a, const KeptRow& b) { return a.id < b.id; });
  topRows.erase(
      std::unique(topRows.begin(), topRows.end(), [](const KeptRow& a, const KeptRow& b) { return a.id == b.id; }),
      topRows.end());

  // The recent events of each item, which its page shows, and the
  // service's last, from which the index's banner tells whether it stopped.
  std::map<uint32_t, Inputs> events;
  Inputs serviceEvent;
  for (const Logger::LogItem& event : recentLog_->Items()) {
    Inputs& inputs = events[event.Id()];
    inputs.Number(static_cast<uint64_t>(event.Time().time_since_epoch().count()));
    inputs.Text(event.Category());
    inputs.Text(event.Message());
    inputs.Number(static_cast<uint64_t>(event.Code()));
    inputs.Number(static_cast<uint64_t>(event.Type()));
    inputs.Number(static_cast<uint64_t>(event.Severity()));
    if (event.Type() == 'S' && event.Category() == "Service") {
      serviceEvent = Inputs();
      serviceEvent.Number(static_cast<uint64_t>(event.Time().time_since_epoch().count()));
      serviceEvent.Text(event.Message());
    }
  }

  // What each check's page and row is made of, and its status, side by
  // side; then each group's, from its own and its children's.
  std::vector<uint64_t> inputsOf(order.size(), 0), rowInputsOf(order.size(), 0);
  std::vector<int> slotOf(order.size(), -1);
  // Each check's status as the tallies count it, for its entry in times.js.
  std::vector<ObjectStatus> statusOf(order.size(), ObjectStatus());
  RunTasks(order.size(), [&](size_t task) {
    const uint32_t id = order[task];
    if (hidden.count(id) != 0) return;
    const ItemPtr item = GetItem(id);
    IProtoItem* check = item ? item->as_proto() : nullptr;
    if (check == nullptr || item->is_filter()) return;
    const std::string lastCheck =
        _data::FormatMomentOrEmpty("%d %b %Y, %X", static_cast<time_t>(check->GetLastCheckTime()));
    statusOf[task] = check->status();
    const char* known = Status2String(statusOf[task]);
    slotOf[task] = _data::StatusSlot(known != nullptr ? known : "");
    if (!trackable) return;
    const bool never = NeverChecked(lastCheck);
    Inputs inputs, row;
    inputs.Number(id);
    inputs.Number(never ? 1 : 0);
    row.Number(id);
    row.Number(never ? 1 : 0);
    AddBag(inputs, *check, &row);
    rowInputsOf[task] = row.hash;
    const uint32_t parent = check->parent_id();
    inputs.Number(parent);
    if (const ItemPtr up = parent != kNoParent ? GetItem(parent) : ItemPtr()) inputs.Text(up->name());
    for (const id_collection& list : {check->GetDepsOk(), check->GetDepsFail()}) {
      inputs.Number(static_cast<uint64_t>(list.size()));
      for (const auto& entry : list) inputs.Number(entry.first);
    }
    const AlertManager& alerts = check->GetAlerts();
    AddBag(inputs, alerts);
    for (const stdl::aptr<IAlertItem>& alert : alerts.items()) AddBag(inputs, *alert);
    if (const auto found = events.find(id); found != events.end()) inputs.Number(found->second.hash);
    inputsOf[task] = inputs.hash;
  });
  std::map<uint32_t, uint64_t> inputsById;
  // Each check's status (its slot in a tally) and its row's inputs (0 when
  // not tracked), by id: a sorted array, not a map (100,000 checks).
  struct Listed {
    uint32_t id;
    int slot;
    uint64_t row;
  };
  std::vector<Listed> listed;
  for (size_t task = 0; task < order.size(); ++task) {
    if (inputsOf[task] != 0) inputsById.emplace(order[task], inputsOf[task]);
    if (slotOf[task] >= 0) listed.push_back({order[task], slotOf[task], rowInputsOf[task]});
  }
  inputsOf = std::vector<uint64_t>();
  rowInputsOf = std::vector<uint64_t>();
  slotOf = std::vector<int>();
  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.id < b.id; });
  const auto listedAs = [&](uint32_t id) -> const Listed* {
    const auto found = std::lower_bound(listed.begin(), listed.end(), id,
                                        [](const Listed& entry, uint32_t key) { return entry.id < key; });
    return found != listed.end() && found->id == id ? &*found : nullptr;
  };
  // A group's page shows its own checks' rows and a line for each group in
  // it; its section of the index, everything below it. Neither shows a
  // status: each group's counts of the statuses at and below it (its
  // tally) go to times.js. The tallies are counted on every export; the
  // inputs only of a tree that can be tracked, which is no deeper than an
  // export shows. A group met again (the tree's walks pass over such a
  // loop) counts once.
  std::map<uint32_t, uint64_t> treeInputsById;
  std::map<uint32_t, std::array<uint32_t, 4>> tallies;
  std::function<void(const IGroupItem&, uint32_t)> walkGroup = [&](const IGroupItem& group, uint32_t id) {
    if (!tallies.emplace(id, std::array<uint32_t, 4>{}).second) return;
    std::array<uint32_t, 4> tally{};
    Inputs page, tree;
    page.Number(id);
    page.Text(group.get_name());
    tree.Number(id);
    tree.Text(group.get_name());
    const ChildList children = group.get_childs();
    for (uint32_t child : children.ids()) {
      const ItemPtr item = GetItem(child);
      if (!item || item->is_filter() || hidden.count(child) != 0) continue;
      page.Number(child);
      tree.Number(child);
      if (const IGroupItem* below = item->as_group()) {
        walkGroup(*below, child);
        for (size_t k = 0; k < tally.size(); ++k) tally[k] += tallies[child][k];
        page.Text(below->get_name());
        tree.Number(treeInputsById[child]);
      } else {
        if (const Listed* check = listedAs(child)) {
          ++tally[check->slot];
          page.Number(check->row);
          tree.Number(check->row);
        }
      }
    }
    tallies[id] = tally;
    if (trackable) {
      inputsById[id] = page.hash;
      treeInputsById[id] = tree.hash;
    }
  };
  if (root && root->as_group() != nullptr && hidden.count(rootId) == 0) walkGroup(*root->as_group(), rootId);
  const uint64_t rootInputs = trackable ? inputsById[rootId] : 0;
  const uint64_t rootTreeInputs = trackable ? treeInputsById[rootId] : 0;

  // Whether a page must be made again: its inputs changed, or its file is
  // not the one the last export left.
  // The records are collected as they come, then sorted; of a page noted
  // twice the later record holds.
  std::mutex memoryLock;
  memory->pages.reserve(order.size() + 2);
  const auto stale = [&](uint64_t key, uint64_t inputs) {
    if (!incremental) return true;
    const auto found = FindSorted(previous.pages, key, &SitePage::key);
    if (found == previous.pages.end() || found->inputs != inputs || !SameFile(target + PageName(key), *found))
      return true;
    std::lock_guard<std::mutex> guard(memoryLock);
    memory->pages.push_back(*found);
    return false;
  };
  std::vector<uint64_t> made;  // the pages to note once they are in place
  const auto remember = [&](uint64_t key, uint64_t inputs) {
    SitePage page;
    page.key = key;
    page.inputs = inputs;
    std::lock_guard<std::mutex> guard(memoryLock);
    memory->pages.push_back(page);
    made.push_back(key);
  };

  // Every page but the index and the top group's, side by side. Items
  // deleted meanwhile are passed over.
  RunTasks(order.size() + 1, [&](size_t task) {
    if (task == order.size()) {
      _data::XmlSaver log("Logs");
      ApplyOptions(log, options);
      recentLog_->SaveXML(log);
      log.Finalize();
      site.Page("log.htm", log.ApplyXSL(logSheet));
      return;
    }
    const uint32_t id = order[task];
    if (hidden.count(id) != 0) return;
    ItemPtr item = GetItem(id);
    if (!item || item->is_filter()) return;
    const bool group = item->is_group();
    if (!group && !item->is_proto()) return;
    const std::string name = bastrel::Format("item%u.htm", id);
    const auto known = inputsById.find(id);
    const uint64_t inputs = known != inputsById.end() ? known->second : 0;
    // A group's section of the index and a check's row have inputs of their own.
    const auto part = partOf.find(id);
    const auto kept = part != partOf.end() ? previous.parts.find(id) : previous.parts.end();
    const auto tree = treeInputsById.find(id);
    const bool partKept =
        kept != previous.parts.end() && tree != treeInputsById.end() && kept->second.first == tree->second;
    const auto row = topInCode ? FindSorted(topRows, id, &KeptRow::id) : topRows.end();
    const auto keptRow = row != topRows.end() ? FindSorted(previous.rows, id, &KeptRow::id) : previous.rows.end();
    const Listed* check = listedAs(id);
    const bool rowKept =
        keptRow != previous.rows.end() && check != nullptr && check->row != 0 && keptRow->inputs == check->row;
    if (inputs != 0 && (part == partOf.end() || partKept) && (row == topRows.end() || rowKept) && !stale(id, inputs)) {
      // Each item is one task's: the kept part and row are moved, not
      // copied (at 10,000 checks the rows are as large as the index).
      if (part != partOf.end()) parts[part->second] = std::move(kept->second.second);
      if (row != topRows.end()) row->row = std::move(keptRow->row);
      return;
    }
    // The last export's part and row of the item go now, not with the
    // others after the last page: when every page is made again, they
    // would otherwise all be held twice.
    if (kept != previous.parts.end()) kept->second.second = IndexPart();
    if (keptRow != previous.rows.end()) keptRow->row = _data::TopRow();
    const auto document = [&](bool whole) {
      _data::XmlSaver page(group ? "Group" : "Check");
      ApplyOptions(page, options);
      if (!whole) {
        page.LeaveOutPadding();
        // A group's page and section show of its checks only their rows.
        if (group) page.LeaveOutAllButRows();
      }
      page.SetProperty("id", id);
      item->SaveXML(page);
      if (!group) {
        // The check's own recent events, for its page.
        page.AddNodePush("Logs");
        recentLog_->SaveItemXML(page, id);
        page.NodePop();
      }
      page.Finalize();
      return page;
    };
    // Pages made in code read no padding, and a group's page and section
    // read of its checks only their rows, not their settings, statistics,
    // alerts and dependencies (several such documents of a hundred checks
    // or more are made at once); a sheet gets the whole document as it
    // always did.
    const bool inCodeFirst = group ? groupsInCode : checksInCode;
    bool whole = !inCodeFirst;
    _data::XmlSaver page = document(whole);
    const auto forSheet = [&]() -> const _data::XmlSaver& {
      if (!whole) {
        page = document(true);
        whole = true;
      }
      return page;
    };
    std::string html;
    const bool inCode = inCodeFirst && (group ? _data::MakeGroupPage(page, html) : _data::MakeCheckPage(page, html));
    if (!inCode) html = forSheet().ApplyXSL((group ? groupSheet : checkSheet).Get());
    site.Page(name, html);
    if (inputs != 0) remember(id, inputs);
    if (row != topRows.end()) {
      // A row is kept until the next export, and grew by doubling: it keeps
      // only its bytes (ten thousand rows, megabytes otherwise held idle).
      if (_data::MakeCheckRow(page, html))
        row->row.html = packer.Pack(html);
      else
        row->row.html.clear();
    }
    if (part != partOf.end()) {
      if (!partsInCode || !_data::MakeIndexPart(page, html)) html = forSheet().ApplyXSL(partSheet->Get());
      // Kept until the next export, as the rows are: packed (a group's
      // section is the rows of its checks).
      IndexPart& section = parts[part->second];
      section.html = packer.Pack(PartSection(html));
      section.made = true;
    }
  });
  // The last export's parts and rows that were made again go before the
  // index and the top group's page are put together.
  previous.parts.clear();
  previous.rows = std::vector<KeptRow>();

  // The index, and the top group's page, which shows what the index holds.
  Inputs indexInputs;
  indexInputs.Number(rootTreeInputs);
  indexInputs.Number(serviceEvent.hash);
  const std::string rootName = PageName(rootId);
  const bool rootStale = root && stale(rootId, rootInputs);
  if (!root || stale(kIndexPage, indexInputs.hash) || rootStale) {
    // The top group as a part of its own, its section and page made of the
    // rows and parts: the index's document then holds the top group alone.
    std::vector<const _data::TopRow*> rowsInOrder;
    std::vector<_data::TopGroup> groupsInOrder;
    for (uint32_t id : topInCode ? topChildren : std::vector<uint32_t>()) {
      if (const auto part = partOf.find(id); part != partOf.end()) {
        const IndexPart& section = parts[part->second];
        const ItemPtr item = GetItem(id);
        if (!section.made || !item) {
          topInCode = false;
          break;
        }
        groupsInOrder.push_back({std::to_string(id), item->as_group()->get_name(), section.html});
      } else if (const auto row = FindSorted(topRows, id, &KeptRow::id);
                 row != topRows.end() && !row->row.html.empty()) {
        rowsInOrder.push_back(&row->row);
      } else if (GetItem(id)) {
        topInCode = false;
        break;
      }
    }
    // Both point at the rows and the groups' sections rather than copy
    // them: at 10,000 checks each would be as large as the index.
    IndexPart top;
    _data::TopPieces topSection, topPage;
    if (topInCode) {
      const std::string name = root->as_group()->get_name();
      topInCode = _data::MakeTopGroup(std::to_string(rootId), name, rowsInOrder, groupsInOrder, topSection, topPage);
    }
    // The pieces that are packed rows are told by where they lie.
    std::vector<const char*> packedRows;
    packedRows.reserve(rowsInOrder.size() + groupsInOrder.size());
    for (const _data::TopRow* row : rowsInOrder) packedRows.push_back(row->html.data());
    for (const _data::TopGroup& group : groupsInOrder) packedRows.push_back(group.section.data());
    std::sort(packedRows.begin(), packedRows.end());
    const bastrel::AtomicFileBatch::Decode unpack = [&](std::string_view piece, std::string& buffer) {
      return std::binary_search(packedRows.begin(), packedRows.end(), piece.data()) ? packer.Unpack(piece, buffer)
                                                                                    : piece;
    };
    if (topInCode) {
      _data::XmlSaver tree("Checks");
      ApplyOptions(tree, options);
      tree.AddTimeStampNode();
      tree.AddNodePush("Group");
      tree.SetProperty("id", rootId);
      tree.SetProperty("name", root->as_group()->get_name());
      tree.SetProperty("part", 0);
      tree.NodePop();
      tree.AddNodePush("Logs");
      recentLog_->SaveXML(tree);
      tree.NodePop();
      tree.Finalize();
      const std::string index = tree.ApplyXSL(treeSheet);
      top.made = true;
      std::vector<IndexPart> topPart;
      topPart.push_back(std::move(top));
      std::vector<std::string_view> marked;
      topInCode = PutParts(index, topPart, {true}, marked);
      if (topInCode) {
        if (rootStale) {
          site.Page(rootName, topPage.pieces, unpack);
          remember(rootId, rootInputs);
        }
        topPage = _data::TopPieces();
        // The index's text around the top group's mark, and the section's
        // pieces in place of the (empty) part PutParts put there.
        std::vector<std::string_view>& pieces = topSection.pieces;
        pieces.insert(pieces.begin(), marked.front());
        pieces.push_back(marked.back());
        site.Page("index.htm", pieces, unpack);
        remember(kIndexPage, indexInputs.hash);
      }
    }
  }
  // The rows made or kept go on to the next export, in the list they are in.
  for (KeptRow& row : topRows) {
    const Listed* check = listedAs(row.id);
    row.inputs = check != nullptr ? check->row : 0;
  }
  topRows.erase(std::remove_if(topRows.begin(), topRows.end(),
                               [](const KeptRow& row) { return row.row.html.empty() || row.inputs == 0; }),
                topRows.end());
  memory->rows = std::move(topRows);
  memory->dictionary = packer.Dictionary();
  if (!topInCode && (!root || stale(kIndexPage, indexInputs.hash) || rootStale)) {
    // A mark where each part goes. A part not made (its group went
    // meanwhile) or a group not seen before is written in full.
    std::vector<bool> used(parts.size(), false);
    _data::XmlSaver tree("Checks");
    ApplyOptions(tree, options);
    GenerateXML(tree, [&](const ItemPtr& group, _data::XmlSaver& saver) {
      const auto found = partOf.find(group->id());
      if (found == partOf.end() || !parts[found->second].made || used[found->second]) return false;
      used[found->second] = true;
      saver.AddNodePush("Group");
      saver.SetProperty("id", group->id());
      saver.SetProperty("name", group->name());
      saver.SetProperty("part", found->second);
      saver.NodePop();
      return true;
    });
    tree.Finalize();
    std::string index = tree.ApplyXSL(treeSheet);
    std::vector<std::string_view> pieces;
    if (!PutParts(index, parts, used, pieces)) {
      tree = _data::XmlSaver("Checks");
      ApplyOptions(tree, options);
      GenerateXML(tree);
      tree.Finalize();
      index = tree.ApplyXSL(treeSheet);
      pieces.assign(1, index);
    }
    std::vector<const char*> packedParts;
    for (const IndexPart& part : parts)
      if (part.made) packedParts.push_back(part.html.data());
    std::sort(packedParts.begin(), packedParts.end());
    site.Page("index.htm", pieces, [&](std::string_view piece, std::string& buffer) {
      return std::binary_search(packedParts.begin(), packedParts.end(), piece.data()) ? packer.Unpack(piece, buffer)
                                                                                      : piece;
    });
    remember(kIndexPage, indexInputs.hash);
    if (rootStale) {
      tree.KeepChild("Group");
      std::string html;
      if (!groupsInCode || !_data::MakeGroupPage(tree, html)) html = tree.ApplyXSL(groupSheet.Get());
      site.Page(rootName, html);
      remember(rootId, rootInputs);
    }
  }
  // The groups' sections go on to the next export as they are (packed).
  for (const auto& [id, slot] : partOf)
    if (parts[slot].made && treeInputsById.count(id) != 0)
      memory->parts.emplace(id, std::make_pair(treeInputsById[id], std::move(parts[slot])));

  // The times and statuses the pages leave out, for this export, made once
  // the pages are and the index's pieces gone: each check's entry is
  // written as it is, with no copy of them all joined (a few megabytes at
  // 10,000 checks).
  TextBlocks timesText;
  std::vector<std::string_view> times(order.size());
  const bool statistics = options.get_SaveStatPROP_XML_SAVE_STATISTICS();
  RunTasks(order.size(), [&](size_t task) {
    const uint32_t id = order[task];
    if (hidden.count(id) != 0) return;
    const ItemPtr item = GetItem(id);
    IProtoItem* check = item ? item->as_proto() : nullptr;
    if (check == nullptr || item->is_filter()) return;
    const std::string lastCheck =
        _data::FormatMomentOrEmpty("%d %b %Y, %X", static_cast<time_t>(check->GetLastCheckTime()));
    const char* known = Status2String(statusOf[task]);
    const std::string_view status = known != nullptr ? known : "";
    const std::string error = check->get_LastError4125();
    std::string entry;
    if (statistics) {
      const IStatistics::SummaryTexts summary = check->Summary(nullptr, nullptr);
      const std::array<std::string_view, 4> texts = {summary.total, summary.ok, summary.error, summary.stopped};
      _data::AddCheckTimes(entry, id, lastCheck, status, error, &texts);
    } else {
      _data::AddCheckTimes(entry, id, lastCheck, status, error, nullptr);
    }
    // Each entry with the separator after it: entries that lie one after
    // another in the blocks are written as one piece.
    entry += ",\n";
    times[task] = timesText.Add(entry);
  });
  const std::string stamp = _data::FormatLocalTime("%d %b %Y, %X", time(nullptr));
  const std::string stopped = stoppedAt != 0 ? _data::FormatLocalTime("%d %b %Y, %X", stoppedAt) : std::string();
  std::string groupTallies;
  for (const auto& [id, tally] : tallies) _data::AddGroupTally(groupTallies, id, tally);
  const std::string head = _data::SiteTimesHead(stamp, stopped, groupTallies);
  std::vector<std::string_view> script{head};
  for (std::string_view entry : times) {
    if (entry.empty()) continue;
    std::string_view& last = script.back();
    if (script.size() > 1 && last.data() + last.size() == entry.data())
      last = std::string_view(last.data(), last.size() + entry.size());
    else
      script.push_back(entry);
  }
  // No separator after the last entry.
  if (script.size() > 1) script.back().remove_suffix(2);
  script.push_back(_data::SiteTimesTail());
  site.File("times.js", script);
  site.Commit();
  // What was written is noted as it now lies on disk; a page that cannot be
  // looked at is made again next time.
  std::vector<SitePage>& pages = memory->pages;
  std::stable_sort(pages.begin(), pages.end(), [](const SitePage& a, const SitePage& b) { return a.key < b.key; });
  std::reverse(pages.begin(), pages.end());
  pages.erase(
      std::unique(pages.begin(), pages.end(), [](const SitePage& a, const SitePage& b) { return a.key == b.key; }),
      pages.end());
  std::reverse(pages.begin(), pages.end());
  std::vector<uint64_t> unseen;
  for (uint64_t key : made) {
    const auto page = FindSorted(pages, key, &SitePage::key);
    if (page != pages.end() && !NoteFile(target + PageName(key), *page)) unseen.push_back(key);
  }
  std::sort(unseen.begin(), unseen.end());
  pages.erase(
      std::remove_if(pages.begin(), pages.end(),
                     [&](const SitePage& page) { return std::binary_search(unseen.begin(), unseen.end(), page.key); }),
      pages.end());
  if (trackable) {
    constexpr size_t kFolders = 4;
    siteMemory_.push_back(std::move(memory));
    if (siteMemory_.size() > kFolders) siteMemory_.erase(siteMemory_.begin());
  }
}

void GlobalManager::AsWML(const std::string& folder, const _data::XmlSaverData& options) {
  ui::WaitCursor wait;
  ExportLock lock(*this);
  const std::string target = PrepareFolder(folder);
  const _data::XslTemplate sheet = Sheet("wml.tree.xsl");
  _data::XmlSaver tree("Checks");
  ApplyOptions(tree, options);
  GenerateXML(tree);
  tree.Finalize();
  if (tree.IsCut()) LogCut("the WML export");
  std::string text = tree.ApplyXSL(sheet);
  DeclareUtf8(text);
  _data::WriteHtmlFile(target, "index.wml", text, 0);
}

// ---- reports ------------------------------------------------------------------------------------

std::string GlobalManager::GetReportPeriodStr(const bastrel::CTime* from, const bastrel::CTime* to) {
  if (from == nullptr || to == nullptr) return "All Time";
  if (bastrel::CDateTimeUtils::CompareDate(*from, *to) == 0) return from->Format(kPeriodDate);
  return from->Format(kPeriodDate) + " - " + to->Format(kPeriodDate);
}

void GlobalManager::ReportHTML(const bastrel::CTime* from, const bastrel::CTime* to, const std::string& folder,
                               int refresh, const _data::XmlSaverData& options, uint32_t id, bool recursive) {
  ExportLock lock(*this);
  const uint32_t groupId = id == kNoParent ? kRootGroupId : id;
  ItemPtr groupItem = GetItem(groupId);
  // Absent or not a group: the look-up's own error.
  const IGroupItem* group = GetGroup(groupId);
  const std::string target = PrepareFolder(folder);
  const _data::XslTemplate summarySheet = Sheet("report.xsl");
  const _data::XslTemplate detailSheet = Sheet("report_full.xsl");

  const time_t fromTime = from != nullptr ? static_cast<time_t>(from->GetTime()) : 0;
  const time_t toTime = to != nullptr ? static_cast<time_t>(to->GetTime()) : 0;

  SiteWriter site(target, refresh);
  site.CopyTemplate("banner.jpg");
  site.CopyTemplate("main.css");

  _data::XmlSaver summary("Reports");
  ApplyOptions(summary, options);
  const std::string period = GetReportPeriodStr(from, to);
  summary.SetProperty("Period", period);
  summary.AddTimeStampNode();
  summary.AddNodePush("Summary");
  Report report{from != nullptr ? &fromTime : nullptr,
                to != nullptr ? &toTime : nullptr,
                period,
                summary,
                options,
                detailSheet,
                site,
                {},
                {}};
  ReportGroupHTML(report, *group, recursive);
  summary.NodePop();
  // The period's own length, from its first moment (for all time, the
  // earliest history's) to its last one that has come.
  if (report.latest) {
    const int64_t start = from != nullptr ? static_cast<int64_t>(fromTime) : *report.earliest;
    summary.SetProperty("Length", IStatistics::FormatSpan(*report.latest - start));
  }
  summary.Finalize();
  site.Page("report.htm", summary.ApplyXSL(summarySheet));
  site.Commit();
}
