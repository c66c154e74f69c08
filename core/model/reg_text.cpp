/*
 * Turns a registry key and everything below it into REGEDIT4 text, and applies such text to the
 * registry. On the way out, Export opens the key and WriteKey walks it depth first, with ValueLine
 * choosing a form for each value that the reader turns back into the same data bytes. The way in
 * has two phases: Parser turns the whole text into a list of Ops without touching the registry,
 * then ImportBelow tests them against the permitted key and runs them in file order through Apply,
 * inside one transaction. A syntax error or an Op outside that key therefore ends the import
 * before the first change.
 */
#include "core/model/reg_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "system/last_error.h"
#include "system/text.h"

namespace regtext {

namespace {

// The header decides how string values in hex form are read: under kHeader5 their bytes are
// UTF-16, under kHeader4 they are taken as they stand. Export writes kHeader4 because ValueLine
// dumps the stored bytes unconverted.
const char kHeader4[] = "REGEDIT4";
const char kHeader5[] = "Windows Registry Editor Version 5.00";

// One table serves both directions: SplitKeyPath accepts either spelling in any letter case, while
// Export writes the long one.
struct RootName {
  HKEY root;
  const char* name;
  const char* shortName;
};

const RootName kRoots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", "HKCR"},     {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", "HKCU"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "HKLM"},   {HKEY_USERS, "HKEY_USERS", "HKU"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG", "HKCC"},
};

std::string CodeText(uint32_t code) {
  std::string text;
  // When no system text is found, the message still carries the number, as in "error 5". Trimming
  // lets the text stand inside a one-line message.
  if (!bastrel::Win32Text(code, text)) text = "error " + std::to_string(code);
  return bastrel::Trim(text);
}

// A name as an error message quotes it: at most a short prefix, cut at a
// character boundary, with control bytes shown as \xNN.
std::string Excerpt(const std::string& name) {
  constexpr size_t kMax = 48;
  size_t end = std::min(name.size(), kMax);
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back until it falls on
  // a first byte. With a two-byte character at offsets 47 and 48, end goes from 48 to 47 and the
  // whole character is left out.
  if (end < name.size())
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  std::string out;
  for (size_t i = 0; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    out += (c < 0x20 || c == 0x7F) ? bastrel::Format("\\x%02x", c) : std::string(1, static_cast<char>(c));
  }
  if (end < name.size()) out += "...(" + std::to_string(name.size()) + " bytes)";
  return out;
}

// Closes an opened key (never a root) when it goes out of scope.
struct KeyCloser {
  void operator()(HKEY__* key) const { RegCloseKey(key); }
};
using OpenKey = std::unique_ptr<HKEY__, KeyCloser>;

// ---- Writing ----

bool IsUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of the sequence. A continuation byte in this place, or F8 and
    // above, gives 0 and fails the test, as does a sequence running past the end.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// A text that reads back byte for byte from its quoted form.
bool IsPlainText(const std::string& data) {
  if (data.empty() || data.back() != '\0') return false;
  // The reader appends exactly one zero to a quoted text, so the data must end in one and hold no
  // other. Line breaks are excluded because the reader splits the file at them before it looks at
  // quotes.
  std::string text = data.substr(0, data.size() - 1);
  return text.find_first_of(std::string("\0\r\n", 3)) == std::string::npos && IsUtf8(text);
}

// Escapes just the two characters that Unquote undoes: C:\a is written as "C:\\a" and reads back
// unchanged.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// regedit's layout: bytes as "xx," pairs, lines broken after about 76
// columns with a backslash, continued after two blanks.
std::string HexData(std::string line, const std::string& data) {
  // The count starts after the value name and the prefix, so a long name shortens the first row. A
  // continuation row starts at 2 and grows by 3 per byte, reaching 77 after 25 bytes, where it
  // breaks. The last byte gets neither comma nor break, so the value never ends in a dangling
  // backslash.
  size_t column = line.size();
  for (size_t i = 0; i < data.size(); ++i) {
    line += bastrel::Format("%02x", static_cast<unsigned char>(data[i]));
    column += 2;
    if (i + 1 < data.size()) {
      line += ',';
      ++column;
      if (column > 76) {
        line += "\\\n  ";
        column = 2;
      }
    }
  }
  return line + "\n";
}

// An empty name is the key's default value, written as @. Data that doesn't fit its type's usual
// form falls through to hex with the type number: a REG_SZ without a final zero becomes hex(1):, a
// REG_DWORD that is not four bytes long becomes hex(4):. Type and bytes thus survive even when
// they disagree.
std::string ValueLine(const std::string& name, uint32_t type, const std::string& data) {
  std::string line = (name.empty() ? std::string("@") : Quote(name)) + "=";
  if (type == REG_SZ && IsPlainText(data)) return line + Quote(data.substr(0, data.size() - 1)) + "\n";
  if (type == REG_DWORD && data.size() == 4) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(data[0])) |
                 static_cast<uint32_t>(static_cast<unsigned char>(data[1])) << 8 |
                 static_cast<uint32_t>(static_cast<unsigned char>(data[2])) << 16 |
                 static_cast<uint32_t>(static_cast<unsigned char>(data[3])) << 24;
    return line + bastrel::Format("dword:%08x\n", v);
  }
  if (type == REG_BINARY) return HexData(line + "hex:", data);
  return HexData(line + bastrel::Format("hex(%x):", type), data);
}

// Appends the key's section, then its subkeys' sections by recursion. On failure it returns the
// code and puts the name of the key that failed into error, without a message; the outer levels
// pass both on unchanged, and text keeps what was written so far.
uint32_t WriteKey(HKEY key, const std::string& fullName, std::string& text, std::string& error) {
  text += "[" + fullName + "]\n";
  uint32_t values = 0, longestName = 0, longestData = 0;
  uint32_t err = RegQueryInfoKey(key, nullptr, nullptr, &values, &longestName, &longestData);
  if (err != 0) {
    error = fullName;
    return err;
  }
  // One extra element leaves room for a terminating zero after the longest name and keeps the data
  // buffer from being empty when all values are.
  std::vector<char> name(longestName + 1);
  std::vector<unsigned char> data(longestData + 1);
  for (uint32_t index = 0;; ++index) {
    // The sizes are capacities going in and actual lengths coming out, so they must be set again
    // for each value.
    uint32_t nameSize = static_cast<uint32_t>(name.size()), dataSize = static_cast<uint32_t>(data.size()), type = 0;
    err = RegEnumValue(key, index, name.data(), &nameSize, &type, data.data(), &dataSize);
    if (err == bastrel::ERR_NO_MORE_ITEMS) break;
    if (err != 0) {
      error = fullName;
      return err;
    }
    text += ValueLine(std::string(name.data(), nameSize), type,
                      std::string(reinterpret_cast<char*>(data.data()), dataSize));
  }
  text += "\n";

  // The names are collected before any child is opened, so this key's enumeration by index is
  // finished when the recursion starts.
  std::vector<std::string> subkeys;
  char subkey[REG_MAX_NAME + 1];
  for (uint32_t index = 0;; ++index) {
    err = RegEnumKey(key, index, subkey, sizeof subkey);
    if (err == bastrel::ERR_NO_MORE_ITEMS) break;
    if (err != 0) {
      error = fullName;
      return err;
    }
    subkeys.emplace_back(subkey);
  }
  for (const std::string& sub : subkeys) {
    HKEY opened = nullptr;
    std::string child = fullName + "\\" + sub;
    err = RegOpenKeyEx(key, sub.c_str(), 0, KEY_READ, &opened);
    if (err != 0) {
      error = child;
      return err;
    }
    // Closes the child at the end of each round, on the error return too, so the walk holds at
    // most one opened child per level of depth.
    OpenKey holder(opened);
    err = WriteKey(opened, child, text, error);
    if (err != 0) return err;
  }
  return 0;
}

// ---- Reading ----

std::string Utf16ToUtf8(const std::string& bytes) {
  std::string out;
  auto unit = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  };
  // Takes two bytes at a time, low byte first; an odd byte at the end is dropped.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
      // A high and a low surrogate form one character: D83D DE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600, written below as F0 9F 98 80. The extra step skips the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form, so the replacement character stands in
      // for it.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// One change to make, independent of the parser that produced it. line and keyText are kept for
// error messages, root and subkey say where to act; type and data matter for kValue alone.
struct Op {
  enum Kind { kKey, kDeleteKey, kValue, kDeleteValue } kind;
  int line;
  std::string keyText;
  HKEY root;
  std::string subkey;
  std::string name;
  uint32_t type = 0;
  std::string data;
};

// Good for one Run: it converts text_ in place, fills lines_, and sets unicode_ from the header
// before any value is parsed.
class Parser {
 public:
  explicit Parser(std::string text) : text_(std::move(text)) {}

  bool Run(std::vector<Op>& ops, std::string& error) {
    // FF FE marks UTF-16 text, which is converted before anything else so that the rest of the
    // parser sees UTF-8. This does not set unicode_; the header line does that.
    if (text_.size() >= 2 && text_[0] == '\xFF' && text_[1] == '\xFE') text_ = Utf16ToUtf8(text_.substr(2));
    if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) text_.erase(0, 3);
    SplitLines();
    size_t i = 0;
    while (i < lines_.size() && bastrel::Trim(lines_[i]).empty()) ++i;
    std::string header = i < lines_.size() ? bastrel::Trim(lines_[i]) : std::string();
    if (header == kHeader5) {
      unicode_ = true;
    } else if (header != kHeader4) {
      return Fail(i + 1, "not a registry file: the first line must be \"REGEDIT4\"", error);
    }
    bool inSection = false, deleted = false;
    Op section{Op::kKey, 0, "", nullptr, "", "", 0, ""};
    for (++i; i < lines_.size(); ++i) {
      size_t number = i + 1;
      std::string line = bastrel::TrimRight(lines_[i]);
      std::string trimmed = bastrel::TrimLeft(line);
      if (trimmed.empty() || trimmed[0] == ';') continue;
      if (trimmed[0] == '[') {
        // The last bracket closes the name, so a key name may itself contain "]". Whatever follows
        // that bracket is ignored.
        size_t close = trimmed.rfind(']');
        if (close == std::string::npos) return Fail(number, "a key line must end with \"]\"", error);
        deleted = trimmed.size() > 1 && trimmed[1] == '-';
        std::string keyText = trimmed.substr(deleted ? 2 : 1, close - (deleted ? 2 : 1));
        // The registry takes names up to their first zero: the rest would
        // name another key (or, cut off after the root, the whole hive).
        if (keyText.find('\0') != std::string::npos)
          return Fail(number, "the key name \"" + Excerpt(keyText) + "\" contains a zero byte", error);
        HKEY root = nullptr;
        std::string subkey;
        if (!SplitKeyPath(keyText, root, subkey))
          return Fail(number, "unknown root key in \"" + Excerpt(keyText) + "\"", error);
        // "[-HKCU]" leaves an empty subkey, and so would name the whole hive.
        if (deleted && subkey.find_first_not_of('\\') == std::string::npos)
          return Fail(number,
                      "refusing to delete the root key \"" + Excerpt(keyText) +
                          "\" with everything below it; name a key under it",
                      error);
        section = Op{deleted ? Op::kDeleteKey : Op::kKey, static_cast<int>(number), keyText, root, subkey, "", 0, ""};
        ops.push_back(section);
        inSection = true;
        continue;
      }
      if (!inSection) return Fail(number, "a value before the first key", error);
      if (deleted) return Fail(number, "a value under a key that is being deleted", error);
      // A hex value may go on over lines that end with a backslash.
      while (!line.empty() && line.back() == '\\' && i + 1 < lines_.size()) {
        // Each following line replaces the backslash, stripped of its indentation. number was
        // taken before i moves on, so errors name the line where the value starts.
        line.pop_back();
        line += bastrel::Trim(lines_[++i]);
      }
      // The copy supplies root, subkey and keyText of the current section; ParseValue sets kind
      // and the value's own fields.
      Op op = section;
      op.line = static_cast<int>(number);
      std::string problem;
      if (!ParseValue(bastrel::TrimLeft(line), op, problem)) return Fail(number, problem, error);
      // Names reach the registry as zero-terminated strings, so a zero here would cut the name and
      // change another value. Data is passed with its length and may contain zeros.
      if (op.name.find('\0') != std::string::npos)
        return Fail(number, "the value name \"" + Excerpt(op.name) + "\" contains a zero byte", error);
      ops.push_back(op);
    }
    return true;
  }

 private:
  void SplitLines() {
    size_t start = 0;
    // With <=, text ending in a newline gives one last empty line and empty text gives one line,
    // so lines_ is never empty.
    while (start <= text_.size()) {
      size_t end = text_.find('\n', start);
      std::string line = text_.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(line);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }

  static bool Fail(size_t line, const std::string& what, std::string& error) {
    error = "line " + std::to_string(line) + ": " + what;
    return false;
  }

  // A quoted text from `at` (just past its opening quote); `at` ends past
  // the closing one.
  static bool Unquote(const std::string& s, size_t& at, std::string& out) {
    out.clear();
    while (at < s.size()) {
      char c = s[at++];
      if (c == '"') return true;
      // A backslash escapes only another backslash or a quote. Before any other character it
      // stands for itself, so "C:\new" keeps its backslash.
      if (c == '\\' && at < s.size() && (s[at] == '\\' || s[at] == '"')) c = s[at++];
      out += c;
    }
    return false;
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
  }

  // Callers allow at most 8 digits, which fill the 32 bits of value without shifting any out. An
  // empty text is refused rather than read as 0.
  static bool ParseHexNumber(const std::string& s, size_t maxDigits, uint32_t& value) {
    if (s.empty() || s.size() > maxDigits) return false;
    value = 0;
    for (char c : s) {
      int d = HexDigit(c);
      if (d < 0) return false;
      value = value << 4 | static_cast<uint32_t>(d);
    }
    return true;
  }

  // Fills op from one joined line, or returns false with the reason in problem, to which Run adds
  // the line number. After @ the name stays empty, as the section left it.
  bool ParseValue(const std::string& line, Op& op, std::string& problem) const {
    size_t at = 0;
    if (line[0] == '@') {
      at = 1;
    } else if (line[0] == '"') {
      at = 1;
      if (!Unquote(line, at, op.name)) {
        problem = "the value name has no closing quote";
        return false;
      }
    } else {
      problem = "a value line must start with a quoted name or @";
      return false;
    }
    while (at < line.size() && isblank(static_cast<unsigned char>(line[at]))) ++at;
    if (at >= line.size() || line[at] != '=') {
      problem = "\"=\" expected after the value name";
      return false;
    }
    std::string data = bastrel::Trim(line.substr(at + 1));
    op.kind = Op::kValue;
    // An unquoted dash deletes the value; a quoted one is ordinary text.
    if (data == "-") {
      op.kind = Op::kDeleteValue;
      return true;
    }
    if (!data.empty() && data[0] == '"') {
      size_t pos = 1;
      std::string text;
      if (!Unquote(data, pos, text) || !bastrel::Trim(data.substr(pos)).empty()) {
        problem = "a text value must be one quoted string";
        return false;
      }
      op.type = REG_SZ;
      op.data = text + '\0';
      return true;
    }
    if (bastrel::EqualsNoCase(data.substr(0, 6), "dword:")) {
      uint32_t v = 0;
      if (!ParseHexNumber(bastrel::Trim(data.substr(6)), 8, v)) {
        problem = "dword: needs up to 8 hex digits";
        return false;
      }
      op.type = REG_DWORD;
      // Stored low byte first, the order ValueLine reads: dword:0000000a becomes 0a 00 00 00.
      op.data = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                 static_cast<char>(v >> 24)};
      return true;
    }
    std::string bytes;
    if (bastrel::EqualsNoCase(data.substr(0, 4), "hex:")) {
      op.type = REG_BINARY;
      bytes = data.substr(4);
    } else if (bastrel::EqualsNoCase(data.substr(0, 4), "hex(")) {
      size_t close = data.find("):");
      // The number in brackets is the value type itself, in hex, so types without a form of their
      // own pass through unchanged.
      if (close == std::string::npos || !ParseHexNumber(data.substr(4, close - 4), 8, op.type)) {
        problem = "hex(kind): needs the kind in hex";
        return false;
      }
      bytes = data.substr(close + 2);
    } else {
      problem = "unknown value form \"" + Excerpt(data) + "\"";
      return false;
    }
    op.data.clear();
    size_t start = 0;
    while (start <= bytes.size()) {
      size_t comma = bytes.find(',', start);
      std::string pair =
          bastrel::Trim(bytes.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      uint32_t v = 0;
      // An empty piece is accepted at the end only: "hex:" gives no data and "01,02," gives two
      // bytes, while "01,,02" is an error.
      if (!pair.empty()) {
        if (!ParseHexNumber(pair, 2, v)) {
          problem = "\"" + Excerpt(pair) + "\" is not a hex byte";
          return false;
        }
        op.data += static_cast<char>(v);
      } else if (comma != std::string::npos) {
        problem = "an empty byte between commas";
        return false;
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    // Under the version 5 header, string types come as UTF-16 bytes and are stored as UTF-8:
    // hex(2):41,00,00,00 becomes the two bytes 41 00. Other types keep their bytes.
    if (unicode_ && (op.type == REG_SZ || op.type == REG_EXPAND_SZ || op.type == REG_MULTI_SZ))
      op.data = Utf16ToUtf8(op.data);
    return true;
  }

  std::string text_;
  std::vector<std::string> lines_;
  bool unicode_ = false;
};

// Carries out one Op and returns 0 or the registry's error code. It undoes nothing itself; the
// transaction in ImportBelow covers that.
uint32_t Apply(const Op& op) {
  HKEY key = nullptr;
  uint32_t err = 0;
  switch (op.kind) {
    case Op::kKey:
      err = RegCreateKey(op.root, op.subkey.c_str(), &key);
      break;
    case Op::kDeleteKey:
      err = RegDeleteTree(op.root, op.subkey.c_str());
      if (err == 0 && !op.subkey.empty()) err = RegDeleteKey(op.root, op.subkey.c_str());
      // A key that is already gone counts as deleted, so the same file can be imported twice.
      // Deleting a value treats a missing key or value the same way.
      if (err == bastrel::ERR_FILE_NOT_FOUND) err = 0;
      break;
    case Op::kValue:
      err = RegCreateKey(op.root, op.subkey.c_str(), &key);
      if (err == 0)
        err = RegSetValueEx(key, op.name.c_str(), op.type, reinterpret_cast<const unsigned char*>(op.data.data()),
                            static_cast<uint32_t>(op.data.size()));
      break;
    case Op::kDeleteValue:
      err = RegOpenKeyEx(op.root, op.subkey.c_str(), 0, KEY_ALL_ACCESS, &key);
      if (err == 0) err = RegDeleteValue(key, op.name.c_str());
      if (err == bastrel::ERR_FILE_NOT_FOUND) err = 0;
      break;
  }
  // Reached also when setting or deleting the value failed after the key was opened. Deleting a
  // key leaves key null.
  if (key != nullptr) RegCloseKey(key);
  return err;
}

}  // namespace

// Outer backslashes are dropped and the root is matched without regard to case:
// "\hkcu\Software\Foo\" gives HKEY_CURRENT_USER and "Software\Foo". With an unknown root it
// returns false and leaves both outputs untouched.
bool SplitKeyPath(const std::string& text, HKEY& root, std::string& subkey) {
  std::string path = text;
  while (!path.empty() && path.front() == '\\') path.erase(0, 1);
  while (!path.empty() && path.back() == '\\') path.pop_back();
  size_t slash = path.find('\\');
  std::string first = path.substr(0, slash);
  for (const RootName& r : kRoots) {
    if (bastrel::EqualsNoCase(first, r.name) || bastrel::EqualsNoCase(first, r.shortName)) {
      root = r.root;
      subkey = slash == std::string::npos ? std::string() : path.substr(slash + 1);
      return true;
    }
  }
  return false;
}

uint32_t Export(const std::string& keyPath, std::string& text, std::string& error) {
  HKEY root = nullptr;
  std::string subkey;
  if (!SplitKeyPath(keyPath, root, subkey)) {
    error = "unknown root key in \"" + keyPath + "\"";
    return bastrel::ERR_INVALID_PARAMETER;
  }
  // Rebuilt from the table so that the file carries the long root name even if the caller used a
  // short one; the subkey keeps the caller's spelling.
  std::string fullName;
  for (const RootName& r : kRoots)
    if (r.root == root) fullName = r.name;
  if (!subkey.empty()) fullName += "\\" + subkey;
  HKEY key = nullptr;
  uint32_t err = RegOpenKeyEx(root, subkey.c_str(), 0, KEY_READ, &key);
  if (err != 0) {
    error = fullName + ": " + CodeText(err);
    return err;
  }
  // With an empty subkey the open can give back the root itself, which must not be closed; a null
  // holder does nothing.
  OpenKey holder(RegIsPredefinedKey(key) ? nullptr : key);
  text = std::string(kHeader4) + "\n\n";
  std::string where;
  err = WriteKey(key, fullName, text, where);
  if (err != 0) error = where + ": " + CodeText(err);
  return err;
}

// A null root switches off the test for a permitted key.
bool Import(const std::string& text, std::string& error) { return ImportBelow(text, nullptr, std::string(), error); }

bool ImportBelow(const std::string& text, HKEY root, const std::string& subkey, std::string& error) {
  std::vector<Op> ops;
  if (!Parser(text).Run(ops, error)) return false;
  if (root != nullptr) {
    std::string base = subkey;
    while (!base.empty() && base.back() == '\\') base.pop_back();
    // All Ops are tested before the first is applied. Leading backslashes, left over when the file
    // doubles the one after the root, are dropped for the comparison only.
    for (const Op& op : ops) {
      std::string path = op.subkey;
      while (!path.empty() && path.front() == '\\') path.erase(0, 1);
      // The character after the base must be a separator: below "Software\Foo", "software\foo\Bar"
      // passes but "Software\Foobar" does not. The base key itself may be changed, but not
      // deleted.
      const bool inside = op.root == root && path.size() >= base.size() &&
                          bastrel::EqualsNoCase(path.substr(0, base.size()), base) &&
                          (path.size() == base.size() || path[base.size()] == '\\') &&
                          !(op.kind == Op::kDeleteKey && path.size() == base.size());
      if (!inside) {
        error = "line " + std::to_string(op.line) + ": [" + Excerpt(op.keyText) +
                "] is outside the key this import may change. Nothing was imported.";
        return false;
      }
    }
  }
  // All of the file or nothing: a failing line or a killed import leaves
  // the hives as they were.
  uint32_t err = RegRunTransaction([&]() -> uint32_t {
    for (const Op& op : ops) {
      uint32_t failed = Apply(op);
      if (failed != 0) {
        error =
            "line " + std::to_string(op.line) + ": [" + Excerpt(op.keyText) + "]" +
            (op.kind == Op::kValue || op.kind == Op::kDeleteValue ? " \"" + Excerpt(op.name) + "\"" : std::string()) +
            ": " + CodeText(failed) + " Nothing was imported.";
        return failed;
      }
    }
    return 0;
  });
  // A failing Op has already written its message; an empty error means that the transaction itself
  // failed. error must therefore come in empty, or this message is not set.
  if (err != 0 && error.empty()) error = "the import could not be saved: " + CodeText(err) + " Nothing was imported.";
  return err == 0;
}

}  // namespace regtext
