/*
 * Builds an XML document in memory with libxml2 and gives it out as text or runs it through an XSL
 * style sheet with libxslt. A writer keeps a position in the tree: AddNodePush goes down, NodePop
 * goes up, and attributes and texts go to the current element. Closing the root ends writing,
 * after which adding throws and KeepChild becomes possible. Values are made fit for XML on the way
 * in, so the output steps need no further checks. The functions at the end find templates in the
 * program's data folder and write finished pages.
 */
#include "core/model/xml_saver.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>

#include "core/model/archive.h"
#include "core/model/c_format.h"
#include "system/atomic_file.h"
#include "system/module_path.h"
#include "system/system_error.h"
#include "system/text.h"

namespace _data {

namespace {

void InitLibraries() {
  // Setup of both libraries runs once for the process even when several threads create their first
  // documents together; later callers pass straight through.
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xsltInit();
  });
}

[[noreturn]] void Fatal(const char* text) { throw std_error::Error(text, 0, std_error::SEVERITY_FATAL); }

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// Windows-1252 for the bytes 0x80-0x9F; the five it leaves out read as Latin-1.
uint32_t FromWindows1252(uint8_t byte) {
  static const uint16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  if (byte >= 0x80 && byte <= 0x9F) return high[byte - 0x80];
  return byte;
}

// The characters XML 1.0 permits: tab, line feed and carriage return are the only ones below 0x20,
// and surrogates, U+FFFE and U+FFFF are excluded.
bool XmlAllows(uint32_t cp) {
  if (cp == 0x9 || cp == 0xA || cp == 0xD) return true;
  if (cp < 0x20) return false;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  return cp != 0xFFFE && cp != 0xFFFF && cp <= 0x10FFFF;
}

// Most values (numbers, names, addresses) need no change: no copy is made of them.
bool PlainAscii(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Control characters fail the test although they are ASCII, so that XmlSafe gets to replace
    // them.
    if (byte >= 0x80 || (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')) return false;
  }
  return true;
}

// Text that libxml2 accepts and that parses back as written.
std::string XmlSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    size_t length = DecodeUtf8(text, i, cp);
    // Only one byte is consumed when decoding fails, so valid text after it is still read
    // properly. In the bytes E9 74, E9 announces three bytes but two are left; it becomes U+00E9,
    // and 74 is then read as "t".
    if (length == 0) {
      cp = FromWindows1252(static_cast<uint8_t>(text[i]));
      length = 1;
    }
    bastrel::AppendUtf8(out, XmlAllows(cp) ? cp : 0xFFFD);
    i += length;
  }
  return out;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return (last == '/' || last == '\\') ? folder + name : folder + "/" + name;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A stream reports only that it failed, so the reason is taken from errno, with a general code
  // where errno is 0.
  if (!in) throw bastrel::SystemError::FromErrno(errno != 0 ? errno : ENOENT);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw bastrel::SystemError::FromErrno(errno != 0 ? errno : EIO);
  return text;
}

std::string TemplatePath(const std::string& name) { return JoinPath(JoinPath(ProgramDataFolder(), "xslt"), name); }

}  // namespace

// The caller must pass i below text.size(), as the lead byte is read unchecked. The lead gives the
// length and the first bits, and each following byte adds six: E2 82 AC starts with 0x2, becomes
// 0x82, then 0x20AC, with length 3.
size_t DecodeUtf8(std::string_view text, size_t i, uint32_t& cp) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  size_t length;
  uint32_t minimum;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, cp = lead & 0x07;
  } else {
    return 0;
  }
  // Comes before the loop so that a sequence cut off by the end of the text is never read past it.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // The minimum rejects overlong forms: C0 AF decodes to 0x2F, below 0x80. Surrogates do pass
  // here; XmlSafe then replaces the whole three-byte sequence with a single U+FFFD.
  if (cp < minimum || cp > 0x10FFFF) return 0;
  return length;
}

std::string XmlSafeText(std::string_view text) { return PlainAscii(text) ? std::string(text) : XmlSafe(text); }

// ---- options ----------------------------------------------------------------------------

XmlSaverData::XmlSaverData() {
  RegisterBool("SaveGroupProps", PROP_XML_SAVE_GROUP_PROPS);
  RegisterBool("SaveDependencies", PROP_XML_SAVE_DEPENDS);
  RegisterBool("SaveAlerts", PROP_XML_SAVE_ALERTS);
  RegisterBool("SaveAlertDesc", PROP_XML_SAVE_ALERT_DESC);
  RegisterBool("SaveStat", PROP_XML_SAVE_STATISTICS);
  // Everything is exported by default except the alert descriptions.
  put_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS(true);
  put_SaveDependenciesPROP_XML_SAVE_DEPENDS(true);
  put_SaveAlertsPROP_XML_SAVE_ALERTS(true);
  put_SaveAlertDescPROP_XML_SAVE_ALERT_DESC(false);
  put_SaveStatPROP_XML_SAVE_STATISTICS(true);
}

// ---- the writer ---------------------------------------------------------------------------

XmlSaver::XmlSaver(const char* rootName) : padding_("\n") {
  InitLibraries();
  xmlDoc* document = xmlNewDoc(X("1.0"));
  if (document == nullptr) Fatal("Failed to load MS XML parser.");
  // Ownership passes to the shared pointer at once, so a throw further down still frees the
  // document.
  document_.reset(document, [](xmlDoc* doc) { xmlFreeDoc(doc); });
  // Element and attribute names are kept once per document, not once per
  // node: a large tree holds hundreds of thousands of them.
  document->dict = xmlDictCreate();
  // Made after the dictionary is in place, so the root's name is kept there too.
  xmlNode* root = xmlNewDocNode(document, nullptr, X(rootName != nullptr ? rootName : ""), nullptr);
  if (root == nullptr) Fatal("Failed to create XML root element.");
  xmlDocSetRootElement(document, root);
  root_ = current_ = root;
  // Depth counts open elements, the root included, and padding_ is a line break plus one tab for
  // each level below the root. AddNodePush and NodePop must change both together.
  depth_ = 1;
}

void XmlSaver::KeepChild(const char* name) {
  // A null current_ means that the root has been closed. An open position could lie in the part
  // about to be freed.
  if (current_ != nullptr) throw std_error::InternalError("XmlSaver::KeepChild - the document is not finalized");
  xmlNode* child = root_->children;
  // Looks only at direct children of the root and skips the padding, which lies between them as
  // text nodes.
  while (child != nullptr &&
         (child->type != XML_ELEMENT_NODE || !xmlStrEqual(child->name, X(name != nullptr ? name : "")))) {
    child = child->next;
  }
  if (child == nullptr) throw std_error::InternalError("XmlSaver::KeepChild - no such element");
  // Within one document nothing below the child is touched: it only changes
  // places with the old root, which then goes.
  xmlUnlinkNode(child);
  xmlNode* old = xmlDocSetRootElement(document_.get(), child);
  // Frees the old root with all its remaining children; the kept child was unlinked first and so
  // survives.
  if (old != nullptr) xmlFreeNode(old);
  root_ = child;
}

// The document is shared, but the position is copied: after this, opening or closing an element in
// one writer does not move the other. Both virtual bases are named because a constructor written
// by hand would otherwise default-construct them and lose the source's options.
XmlSaver::XmlSaver(const XmlSaver& other)
    : BaseData(other),
      XmlSaverData(other),
      current_(other.current_),
      root_(other.root_),
      document_(other.document_),
      depth_(other.depth_),
      padding_(other.padding_),
      padded_(other.padded_),
      rowsOnly_(other.rowsOnly_),
      cut_(other.cut_) {}

XmlSaver& XmlSaver::operator=(const XmlSaver& other) {
  if (this == &other) return *this;
  XmlSaverData::operator=(other);
  current_ = other.current_;
  root_ = other.root_;
  document_ = other.document_;
  depth_ = other.depth_;
  padding_ = other.padding_;
  padded_ = other.padded_;
  rowsOnly_ = other.rowsOnly_;
  cut_ = other.cut_;
  return *this;
}

XmlSaver::~XmlSaver() = default;

namespace {

// A text node whose text the document's dictionary keeps: a large document
// repeats a few short texts (paddings, "0", "1", "bstr") hundreds of
// thousands of times. libxml2 never frees text its dictionary owns.
xmlNode* SharedText(xmlDoc* document, std::string_view text) {
  const int length = static_cast<int>(text.size());
  const xmlChar* shared = document->dict != nullptr ? xmlDictLookup(document->dict, X(text.data()), length) : nullptr;
  // Without a dictionary entry the node gets its own copy of the text, which is freed with the
  // node.
  if (shared == nullptr) return xmlNewDocTextLen(document, X(text.data()), length);
  // Created empty because xmlNewDocText would duplicate any text given to it; the shared pointer
  // is put in afterwards. That text must not be edited in place, since other nodes may use it.
  xmlNode* node = xmlNewDocText(document, nullptr);
  if (node != nullptr) node->content = const_cast<xmlChar*>(shared);
  return node;
}

// Values up to this length are shared; longer ones are mostly unique.
constexpr size_t kSharedValue = 16;

}  // namespace

void XmlSaver::AppendPadding() {
  xmlNode* text = SharedText(document_.get(), padding_);
  if (text == nullptr) Fatal("Failed to create XML text element.");
  // libxml2 may merge a text node into a text just before it and free the node, so it must not be
  // used after this call.
  xmlAddChild(current_, text);
}

void XmlSaver::AddNodePush(const char* name) {
  if (current_ == nullptr) throw std_error::InternalError("XML element added after the root was closed");
  xmlNode* element = xmlNewDocNode(document_.get(), nullptr, X(name != nullptr ? name : ""), nullptr);
  if (element == nullptr) Fatal("Failed to create XML node element.");
  // Grows before the padding is written, so the child is indented one tab deeper than its parent.
  padding_ += '\t';
  try {
    if (padded_) AppendPadding();
  } catch (...) {
    // The element is not in the tree yet, so nothing else would free it.
    xmlFreeNode(element);
    throw;
  }
  xmlAddChild(current_, element);
  current_ = element;
  ++depth_;
}

void XmlSaver::NodePop() {
  if (current_ == nullptr) throw std_error::InternalError("XML element closed twice");
  // The closing tag goes on a line of its own only after child elements: a
  // text (a time stamp, a value of several lines) must not take on the
  // indentation. Without padding there is none to add.
  bool elements = false;
  for (const xmlNode* child = current_->children; child != nullptr && !elements; child = child->next) {
    elements = child->type == XML_ELEMENT_NODE;
  }
  if (elements && padded_) AppendPadding();
  // Shortened only after the closing padding is written, which lines the closing tag up with its
  // opening tag. For a child of the root both get "\n\t"; then padding_ is back to "\n" for the
  // root's own closing tag.
  if (!padding_.empty()) padding_.pop_back();
  xmlNode* parent = current_->parent;
  // The root's parent is the document node, not an element, so closing the root leaves current_
  // null. The checks for a closed root rely on this.
  current_ = (parent != nullptr && parent->type == XML_ELEMENT_NODE) ? parent : nullptr;
  --depth_;
}

// Closes just the current element, so every pushed element must have been popped before.
void XmlSaver::Finalize() { NodePop(); }

void XmlSaver::SetProperty(const char* name, std::string_view value) {
  if (current_ == nullptr) throw std_error::InternalError("XML attribute set after the root was closed");
  if (value.data() == nullptr) value = "";
  // Declared outside the block because value may become a view into it and is used until the end.
  std::string safe;
  if (!PlainAscii(value)) {
    safe = XmlSafe(value);
    value = safe;
  }
  // Setting a name again has to replace the old value: the quicker way below would append a second
  // attribute of that name, which is not well-formed XML.
  if (value.size() > INT_MAX || xmlHasProp(current_, X(name)) != nullptr) {
    // xmlSetProp needs a terminated string, which a view does not promise.
    if (safe.empty()) safe.assign(value);
    if (xmlSetProp(current_, X(name), X(safe.c_str())) == nullptr) Fatal("Failed to set XML attribute.");
    return;
  }
  // The attribute's text node is built by hand so that short values can use the dictionary: 16
  // bytes are still shared, 17 get their own copy. Characters such as & and < stay raw here and
  // are escaped when the document is written out.
  xmlNode* text = value.size() > kSharedValue
                      ? xmlNewDocTextLen(document_.get(), X(value.data()), static_cast<int>(value.size()))
                      : SharedText(document_.get(), value);
  if (text == nullptr) Fatal("Failed to set XML attribute.");
  xmlAttr* attribute = xmlNewProp(current_, X(name), nullptr);
  if (attribute == nullptr) {
    // The text belongs to no attribute yet and would leak if it were not freed here.
    xmlFreeNode(text);
    Fatal("Failed to set XML attribute.");
  }
  // Links both ways, as xmlNewProp would have done with a value: the text knows its attribute, and
  // the attribute has it as its only child.
  text->parent = reinterpret_cast<xmlNode*>(attribute);
  attribute->children = attribute->last = text;
}

void XmlSaver::SetIntegerProperty(const char* name, int64_t value) { SetProperty(name, FormatSigned(value)); }
void XmlSaver::SetUnsignedProperty(const char* name, uint64_t value) { SetProperty(name, FormatUnsigned(value)); }
// A float widened to double shows digits it never had: 0.1f to fifteen digits is
// 0.100000001490116, so only seven are asked for.
void XmlSaver::SetProperty(const char* name, float value) { SetProperty(name, FormatGeneral(value, 7)); }
void XmlSaver::SetProperty(const char* name, double value) { SetProperty(name, FormatGeneral(value, 15)); }

void XmlSaver::SetNodeText(const char* text) {
  if (current_ == nullptr) throw std_error::InternalError("XML text added after the root was closed");
  // A null text gives an empty node. The cleaned string is a temporary that lives until the call
  // returns, which is enough because libxml2 copies it.
  xmlNode* node = xmlNewDocText(document_.get(), X(XmlSafe(text != nullptr ? text : "").c_str()));
  if (node == nullptr) Fatal("Failed to set XMl node text.");
  xmlAddChild(current_, node);
}

void XmlSaver::AddTimeStampNode() {
  AddNodePush("TimeStamp");
  SetNodeText(FormatLocalTime("%d %b %Y, %X", time(nullptr)).c_str());
  NodePop();
}

std::string XmlSaver::AsText() const {
  xmlChar* memory = nullptr;
  int size = 0;
  // The last argument turns off libxml2's own indentation, as the line breaks and tabs are already
  // in the tree as text nodes. The function returns nothing, so a null buffer is the sign of
  // failure.
  xmlDocDumpFormatMemoryEnc(document_.get(), &memory, &size, "UTF-8", 0);
  if (memory == nullptr) Fatal("Failed to write the XML document.");
  std::string text(reinterpret_cast<const char*>(memory), static_cast<size_t>(size));
  xmlFree(memory);
  return text;
}

XslTemplate::XslTemplate(std::string_view source, const std::string& path) {
  InitLibraries();
  if (source.size() > INT_MAX) Fatal("Failed to parse XSL template.");
  // No network, no external entities, no complaints on standard error: a
  // template that does not parse is reported by the exception alone.
  xmlDoc* sheet = xmlReadMemory(source.data(), static_cast<int>(source.size()), path.c_str(), nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (sheet == nullptr) Fatal("Failed to parse XSL template.");
  // On success the style sheet owns the parsed document and frees it with itself; on failure the
  // document still belongs to this constructor and is freed below.
  xsltStylesheet* style = xsltParseStylesheetDoc(sheet);
  if (style == nullptr) {
    xmlFreeDoc(sheet);
    Fatal("Failed to parse XSL template.");
  }
  sheet_.reset(style, xsltFreeStylesheet);
}

std::string XmlSaver::ApplyXSL(const char* xslText) const {
  // Parses the sheet anew on each call, so a caller with many documents should keep an
  // XslTemplate. A null text counts as empty, which does not parse and throws.
  return ApplyXSL(XslTemplate(std::string_view(xslText != nullptr ? xslText : "")));
}

std::string XmlSaver::ApplyXSL(const XslTemplate& sheet) const {
  xsltStylesheet* style = sheet.sheet_.get();
  std::unique_ptr<xsltTransformContext, void (*)(xsltTransformContext*)> context(
      xsltNewTransformContext(style, document_.get()), xsltFreeTransformContext);
  // The context only refers to these preferences and does not free them, so they have an owner
  // here that lasts through the transformation.
  std::unique_ptr<xsltSecurityPrefs, void (*)(xsltSecurityPrefs*)> security(xsltNewSecurityPrefs(),
                                                                            xsltFreeSecurityPrefs);
  if (!context || !security) Fatal("Failed to apply XSL template.");
  // A style sheet turns a document into a page; it may read its own
  // includes but never writes files or reaches the network.
  xsltSetSecurityPrefs(security.get(), XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
  xsltSetSecurityPrefs(security.get(), XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
  xsltSetSecurityPrefs(security.get(), XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
  xsltSetSecurityPrefs(security.get(), XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
  xsltSetCtxtSecurityPrefs(security.get(), context.get());

  std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> result(
      xsltApplyStylesheetUser(style, document_.get(), nullptr, nullptr, nullptr, context.get()), xmlFreeDoc);
  // A transformation that stopped on an error can still return a partial document, so the
  // context's state is checked as well.
  if (!result || context->state != XSLT_STATE_OK) Fatal("Failed to apply XSL template.");

  xmlChar* memory = nullptr;
  int size = 0;
  // Writes the result by the sheet's own output settings, such as method and encoding, which a
  // plain XML dump would ignore.
  if (xsltSaveResultToString(&memory, &size, result.get(), style) != 0) Fatal("Failed to apply XSL template.");
  std::string text;
  // An empty result is no error: the buffer stays null and an empty string is returned.
  if (memory != nullptr) {
    text.assign(reinterpret_cast<const char*>(memory), static_cast<size_t>(size));
    xmlFree(memory);
  }
  return text;
}

// ---- files ------------------------------------------------------------------------------

std::string ProgramDataFolder() {
  // A variable that is set but empty counts as not set.
  if (const char* folder = getenv("CORVANE_DATA_DIR"); folder != nullptr && *folder != '\0') return folder;
  const std::string program = bastrel::OwnExecutablePath();
  // If the program's own path is unknown, the folder is taken relative to the working directory.
  if (program.empty()) return "share/corvane";
  return bastrel::FolderOf(program) + "/../share/corvane";
}

std::string LoadXslTemplate(const std::string& name) { return ReadWholeFile(TemplatePath(name)); }

XslTemplate ParseXslTemplate(const std::string& name) {
  const std::string path = TemplatePath(name);
  // The path goes along with the text because the sheet's relative includes are resolved against
  // it.
  return XslTemplate(ReadWholeFile(path), path);
}

void CopyXslTemplate(const std::string& folder, const std::string& name) {
  try {
    // Read in full before the target is touched, so a failed read leaves an existing file there as
    // it was.
    const std::string content = ReadWholeFile(TemplatePath(name));
    bastrel::AtomicFile::Replace(JoinPath(folder, name), content.data(), content.size());
  } catch (const std_error::Error&) {
    // Not checked: the page still works without its picture.
  }
}

std::string HtmlPageText(const std::string& text, int refreshSeconds) {
  std::string page = text;
  // The browser's timer counts milliseconds: 60 seconds become 60000. The product is formed in 64
  // bits, as 3000000 seconds would give 3000000000, too large for a 32-bit int. Zero or a negative
  // time adds no script.
  if (refreshSeconds > 0) {
    page +=
        "<script>setTimeout(\"location='index.htm'\", " + FormatSigned(int64_t{refreshSeconds} * 1000) + ");</script>";
  }
  return page;
}

void WriteHtmlFile(const std::string& folder, const std::string& name, const std::string& text, int refreshSeconds) {
  const std::string page = HtmlPageText(text, refreshSeconds);
  const std::string path = JoinPath(folder, name);
  try {
    bastrel::AtomicFile::Replace(path, page.data(), page.size());
  } catch (std_error::Error& error) {
    // Adds the target path to the error and rethrows the same object, so the caller keeps its type
    // and details.
    error.Clarify("\"%s\" cannot be written", path.c_str());
    throw;
  }
}

}  // namespace _data
