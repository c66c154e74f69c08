// The XML writer of every export: property bags, statistics and logs write
// themselves into one in-memory document, which is then handed out as text or
// turned into HTML/WML by an XSL style sheet.
//
// Output is indented with tabs: before each child element a line break and one
// tab per open level; an element that got child elements gets the same
// padding before its closing tag, one without children stays one empty tag,
// and one holding only text closes right after it (the text is its value).
// Texts are written as UTF-8; bytes that are not valid UTF-8 (text from old
// files in a Windows code page) are read as Windows-1252, and characters XML
// cannot carry become U+FFFD, so the document is always well-formed.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/model/base_data.h"

struct _xmlDoc;
struct _xmlNode;
struct _xsltStylesheet;

namespace _data {

// Decodes the UTF-8 sequence at text[i] into cp and gives its length; 0 when
// there is no valid one (cut short, overlong, beyond U+10FFFF).
size_t DecodeUtf8(std::string_view text, size_t i, uint32_t& cp);

constexpr uint32_t PROP_XML_SAVE_GROUP_PROPS = 4901;
constexpr uint32_t PROP_XML_SAVE_DEPENDS = 4902;
constexpr uint32_t PROP_XML_SAVE_ALERTS = 4903;
constexpr uint32_t PROP_XML_SAVE_ALERT_DESC = 4904;
constexpr uint32_t PROP_XML_SAVE_STATISTICS = 4905;

// The deepest element nesting an export writes groups into. Style sheets and
// XML readers recurse once per level (libxslt gives up at a few thousand
// nested templates, and the stack may end before that), and every level
// indents its lines one tab further; a group that would go deeper is left
// out and the writer marks itself cut (XmlSaver::IsCut).
constexpr int kMaxExportDepth = 128;

// The properties a check's row in a list of checks reads, by name.
inline constexpr std::string_view kRowProperties[] = {"Address", "Description", "Type Name"};

// What an export includes.
class XmlSaverData : public virtual BaseData {
 public:
  XmlSaverData();
  XmlSaverData(const XmlSaverData&) = default;
  XmlSaverData& operator=(const XmlSaverData&) = default;

  DATA_BOOL_ACCESSORS(SaveGroupProps, PROP_XML_SAVE_GROUP_PROPS)
  DATA_BOOL_ACCESSORS(SaveDependencies, PROP_XML_SAVE_DEPENDS)
  DATA_BOOL_ACCESSORS(SaveAlerts, PROP_XML_SAVE_ALERTS)
  DATA_BOOL_ACCESSORS(SaveAlertDesc, PROP_XML_SAVE_ALERT_DESC)
  DATA_BOOL_ACCESSORS(SaveStat, PROP_XML_SAVE_STATISTICS)
};

// A style sheet parsed once, for an export that turns many documents into
// pages with it. Text that does not parse as a style sheet throws "Failed to
// parse XSL template.". Copies share the parsed sheet. A sheet's includes are
// found beside path (a sheet given without one may include nothing).
class XslTemplate {
 public:
  explicit XslTemplate(std::string_view text, const std::string& path = "template.xsl");

 private:
  friend class XmlSaver;
  std::shared_ptr<_xsltStylesheet> sheet_;
};

// Copies share one document (and the current and root elements) with their
// source, so both add to the same tree; the document lives until the last
// copy goes. A writer and its copies belong to one thread.
class XmlSaver : public virtual XmlSaverData {
 public:
  // Creates the document with the declaration and the root element rootName.
  explicit XmlSaver(const char* rootName);
  // From now on no padding (line breaks and tabs) between the elements: a
  // document only read by code, not written or shown to a style sheet, is
  // then a good part smaller.
  void LeaveOutPadding() { padded_ = false; }
  // From now on a check writes only what its row in a list of checks shows
  // (its "LastCheckTime" and "State" and the properties kRowProperties
  // names): a group's document read by the code that makes its page and
  // its section of the index holds a hundred checks or more, each of whose
  // settings would be some fifty elements.
  void LeaveOutAllButRows() { rowsOnly_ = true; }
  bool RowsOnly() const { return rowsOnly_; }
  XmlSaver(const XmlSaver& other);
  XmlSaver& operator=(const XmlSaver& other);
  virtual ~XmlSaver();

  // Opens a child element of the current one and makes it current.
  void AddNodePush(const char* name);
  // Closes the current element; its parent becomes current.
  void NodePop();
  // Closes the root element.
  void Finalize();
  // An attribute of the current element.
  void SetProperty(const char* name, std::string_view value);
  void SetProperty(const char* name, const char* value) { SetProperty(name, std::string_view(value ? value : "")); }
  void SetProperty(const char* name, const std::string& value) { SetProperty(name, std::string_view(value)); }
  template <class I>
  requires std::integral<I> &&
      (!std::same_as<I, bool>)&&(!std::same_as<I, char>)void SetProperty(const char* name, I value) {
    if constexpr (std::is_signed_v<I>) {
      SetIntegerProperty(name, static_cast<int64_t>(value));
    } else {
      SetUnsignedProperty(name, static_cast<uint64_t>(value));
    }
  }
  // Seven significant digits, as a single-precision value reads.
  void SetProperty(const char* name, float value);
  // Fifteen significant digits.
  void SetProperty(const char* name, double value);
  // A text node in the current element.
  void SetNodeText(const char* text);
  // A "TimeStamp" element holding the local time, "%d %b %Y, %X".
  void AddTimeStampNode();

  // Makes the first element named name under the root of this finalized
  // document its root, with all it holds, and drops the rest: the part of a
  // large document that a page of its own shows, without writing it again.
  // InternalError when there is none.
  void KeepChild(const char* name);

  // The document as XML text.
  std::string AsText() const;
  // The document transformed by the style sheet xslText. A style sheet that
  // does not parse throws "Failed to parse XSL template.".
  std::string ApplyXSL(const char* xslText) const;
  std::string ApplyXSL(const XslTemplate& sheet) const;

  // The document itself, for code that reads it as a style sheet would.
  const _xmlDoc* Document() const { return document_.get(); }

  int GetDepth() const { return depth_; }
  // Set when a part of the tree was too deep to write (kMaxExportDepth).
  void MarkCut() { *cut_ = true; }
  bool IsCut() const { return *cut_; }
  const std::string& GetPadding() const { return padding_; }

 protected:
  void AppendPadding();

 private:
  void SetIntegerProperty(const char* name, int64_t value);
  void SetUnsignedProperty(const char* name, uint64_t value);

  _xmlNode* current_ = nullptr;
  _xmlNode* root_ = nullptr;
  std::shared_ptr<_xmlDoc> document_;
  int depth_ = 0;
  std::string padding_;
  bool padded_ = true;
  bool rowsOnly_ = false;
  // Shared by copies, as the document is.
  std::shared_ptr<bool> cut_ = std::make_shared<bool>(false);
};

// A text as a document holds it: bytes that are no UTF-8 read as
// Windows-1252, characters XML does not take as U+FFFD.
std::string XmlSafeText(std::string_view text);

// The folder of the program's shared files (style sheets, images, sounds):
// $CORVANE_DATA_DIR when set, else share/corvane beside the program's bin folder.
std::string ProgramDataFolder();
// The whole text of xslt/<name> in the program's data folder; file errors
// throw bastrel::SystemError.
std::string LoadXslTemplate(const std::string& name);
// xslt/<name> in the program's data folder, parsed (with its includes).
XslTemplate ParseXslTemplate(const std::string& name);
// Copies xslt/<name> from the program's data folder to folder/<name>,
// replacing a file there. Failures are ignored: a missing picture must not
// stop an export.
void CopyXslTemplate(const std::string& folder, const std::string& name);
// Writes folder/<name> with text; a refresh time above 0 appends a script
// that reloads index.htm after that many seconds.
void WriteHtmlFile(const std::string& folder, const std::string& name, const std::string& text, int refreshSeconds);
// The bytes WriteHtmlFile writes.
std::string HtmlPageText(const std::string& text, int refreshSeconds);

}  // namespace _data
