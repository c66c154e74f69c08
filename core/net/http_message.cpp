#include "core/net/http_message.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// A message head beyond these sizes is not HTTP any server sends; it is cut
// off as malformed instead of growing without bound.
constexpr size_t kMaxLine = 64 * 1024;
constexpr size_t kMaxHead = 1024 * 1024;
// The body lives in a buffer of 32-bit size.
constexpr size_t kMaxBody = INT32_MAX;

constexpr int kResponseBad = 12293;
constexpr int kRequestBad = 12300;

const char kVersionUnsupported[] = "HTTP version unsupported.";
const char kRequestUnsupported[] = "HTTP request unsupported.";

const char* const kMethods[] = {"GET", "PUT", "POST", "HEAD", "OPTIONS", "TRACE", "CONNECT"};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// A decimal number as atoi reads it (leading blanks, a sign, the digits that
// follow); clamped to the 32-bit range. No digits: -1.
long long ParseDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size() || text[i] < '0' || text[i] > '9') return -1;
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) value = INT32_MAX;
  }
  return negative ? -value : value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void CutCarriageReturn(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

// Reads bytes from a stream's buffer. The peer closing the connection (the
// socket stream throws ESocket 10057) is the end of the stream; any other
// socket error and a stop pass through.
class HttpMessage::Reader {
 public:
  enum LineEnd { kLine, kEndAtStart, kCut };

  explicit Reader(std::istream& stream) : buffer_(stream.rdbuf()) {}

  // The next byte, or -1 at the end of the stream.
  int Get() {
    if (eof_ || buffer_ == nullptr) return -1;
    try {
      const int c = buffer_->sbumpc();
      if (c != std::char_traits<char>::eof()) return static_cast<unsigned char>(c);
    } catch (const ESocket& e) {
      if (e.Code() != 10057) throw;
    }
    eof_ = true;
    return -1;
  }

  // Up to n bytes appended to out; fewer only at the end of the stream.
  // Takes what the buffer holds, then lets it fill again, so that bytes
  // already taken are never lost to an error raised while it fills.
  size_t Append(std::string& out, size_t n) {
    size_t got = 0;
    while (got < n && !eof_ && buffer_ != nullptr) {
      const std::streamsize held = buffer_->in_avail();
      if (held > 0) {
        const size_t take = std::min(n - got, static_cast<size_t>(held));
        const size_t start = out.size();
        out.resize(start + take);
        const std::streamsize step = buffer_->sgetn(&out[start], static_cast<std::streamsize>(take));
        out.resize(start + static_cast<size_t>(std::max<std::streamsize>(step, 0)));
        got += static_cast<size_t>(std::max<std::streamsize>(step, 0));
        continue;
      }
      if (Peek() < 0) break;
    }
    return got;
  }

  // The next byte without taking it, or -1 at the end of the stream.
  int Peek() {
    if (eof_ || buffer_ == nullptr) return -1;
    try {
      const int c = buffer_->sgetc();
      if (c != std::char_traits<char>::eof()) return static_cast<unsigned char>(c);
    } catch (const ESocket& e) {
      if (e.Code() != 10057) throw;
    }
    eof_ = true;
    return -1;
  }

  // A line up to its line feed (not kept). A line longer than kMaxLine
  // throws EHttp badCode.
  LineEnd Line(std::string& line, int badCode) {
    line.clear();
    int c = Get();
    if (c < 0) return kEndAtStart;
    while (c != '\n') {
      if (line.size() >= kMaxLine) throw EHttp(badCode);
      line.push_back(static_cast<char>(c));
      c = Get();
      if (c < 0) return kCut;
    }
    return kLine;
  }

 private:
  std::streambuf* buffer_;
  bool eof_ = false;
};

EHttp::EHttp(int code) : EProto(code) {}

EHttp::EHttp(int code, const char* text) : EProto(code, text) {}

EHttp::EHttp(int code, const std::string& text) : EProto(code, text) {}

EHttp::EHttp(const std::string& text) : EProto(kGeneric, text) {}

void HttpHeaders::Add(std::string_view name, std::string_view value) {
  if (name.empty()) return;
  list_.push_front(Header{std::string(name), std::string(value)});
  ++count_;
}

const std::string* HttpHeaders::Find(std::string_view name) const {
  for (const Header& h : list_)
    if (EqualNoCase(h.name, name)) return &h.value;
  return nullptr;
}

bool HttpHeaders::ContainsPair(std::string_view name, std::string_view value) const {
  const std::string* found = Find(name);
  return found != nullptr && EqualNoCase(*found, value);
}

void HttpHeaders::Remove(std::string_view name) {
  auto before = list_.before_begin();
  for (auto it = list_.begin(); it != list_.end(); before = it++) {
    if (EqualNoCase(it->name, name)) {
      list_.erase_after(before);
      --count_;
      return;
    }
  }
}

void HttpHeaders::Clear() {
  list_.clear();
  count_ = 0;
}

HttpMessage::~HttpMessage() = default;

std::string HttpMessage::BodyText() const {
  return body_.GetSize() == 0 ? std::string() : std::string(static_cast<const char*>(body_), body_.GetSize());
}

void HttpMessage::SetBody(const void* data, uint32_t length, const std::string& contentType) {
  bastrel::HeapMemory body;
  if (length > 0) {
    body.Realloc(length, false);
    memcpy(body.Data(), data, length);
  }
  body_ = std::move(body);
  headers_.Add("Content-Length", std::to_string(length));
  headers_.Add("Content-Type", contentType);
}

const char* HttpMessage::VersionText(uint16_t version) {
  switch (version) {
    case kHttp10:
      return "HTTP/1.0";
    case kHttp11:
      return "HTTP/1.1";
    default:
      throw EProto(-1, kVersionUnsupported);
  }
}

void HttpMessage::WriteTail(std::ostream& stream) const {
  for (const HttpHeaders::Header& h : headers_) stream << h.name << ": " << h.value << "\r\n";
  stream << "\r\n";
  stream.flush();
  if (body_.GetSize() > 0) {
    stream.write(static_cast<const char*>(body_), body_.GetSize());
    stream.flush();
  }
}

uint16_t HttpMessage::ReadVersion(Reader& reader) {
  static const char kPrefix[] = "HTTP/1.";
  for (const char* p = kPrefix; *p != '\0'; ++p) {
    const int c = reader.Get();
    if (c < 0) throw ESocket(10060);
    if (c != *p) throw EHttp("Invalid version field in HTTP header");
  }
  const int c = reader.Get();
  if (c < 0) throw ESocket(10060);
  const int version = c - '0';
  if (version != kHttp10 && version != kHttp11) throw EProto(-1, kVersionUnsupported);
  return static_cast<uint16_t>(version);
}

void HttpMessage::ReadHeaders(Reader& reader, std::istream& stream, int badCode) {
  if (stream.fail()) throw EHttp(10052);
  size_t total = 0;
  std::string line;
  for (;;) {
    const Reader::LineEnd end = reader.Line(line, badCode);
    if (end == Reader::kEndAtStart) return;
    if (end == Reader::kCut) throw EHttp(10053);
    total += line.size() + 1;
    if (total > kMaxHead) throw EHttp(badCode);
    CutCarriageReturn(line);
    if (line.empty()) return;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string_view text(line);
    headers_.Add(TrimBlanks(text.substr(0, colon)), TrimBlanks(text.substr(colon + 1)));
  }
}

void HttpMessage::ReadBody(Reader& reader, int badCode, bool hasBody) {
  std::string body;
  const std::string* coding = headers_.Find("Transfer-Encoding");
  const std::string* length = headers_.Find("Content-Length");
  bool chunked = false;
  if (coding != nullptr) {
    // The last coding applied is the one the message is framed by.
    std::string_view text(*coding);
    const size_t comma = text.rfind(',');
    if (comma != std::string_view::npos) text.remove_prefix(comma + 1);
    chunked = EqualNoCase(TrimBlanks(text), "chunked");
  }

  if (!hasBody) {
    // Nothing follows the head.
  } else if (chunked) {
    // Chunks: a hexadecimal size line (extensions after ";" ignored), the
    // bytes, a line end; a size of 0 ends them, then trailer lines up to an
    // empty one. A body cut off by the end of the stream is kept as it came.
    std::string line;
    for (;;) {
      if (reader.Line(line, badCode) != Reader::kLine) break;
      CutCarriageReturn(line);
      std::string_view size = line;
      const size_t semicolon = size.find(';');
      if (semicolon != std::string_view::npos) size = size.substr(0, semicolon);
      size = TrimBlanks(size);
      if (size.empty()) throw EHttp(badCode);
      size_t n = 0;
      for (char c : size) {
        const int digit = HexDigit(c);
        if (digit < 0) throw EHttp(badCode);
        n = n * 16 + static_cast<size_t>(digit);
        if (n > kMaxBody - body.size()) throw EHttp(badCode);
      }
      if (n == 0) {
        while (reader.Line(line, badCode) == Reader::kLine) {
          CutCarriageReturn(line);
          if (line.empty()) break;
        }
        break;
      }
      if (reader.Append(body, n) < n) break;
      const Reader::LineEnd end = reader.Line(line, badCode);
      if (end == Reader::kEndAtStart) break;
      CutCarriageReturn(line);
      if (end == Reader::kCut || !line.empty()) throw EHttp(badCode);
    }
  } else if (length != nullptr) {
    // Read as it arrives: the length is the peer's word, not a size to
    // allocate up front.
    const long long n = ParseDecimal(*length);
    size_t left = n > 0 ? static_cast<size_t>(n) : 0;
    while (left > 0) {
      const size_t step = std::min<size_t>(left, 64 * 1024);
      const size_t got = reader.Append(body, step);
      left -= got;
      if (got < step) break;
    }
  } else if (version_ == kHttp11 && headers_.ContainsPair("Connection", "close")) {
    while (reader.Append(body, 8192) == 8192) {
      if (body.size() > kMaxBody) throw EHttp(badCode);
    }
  }

  bastrel::HeapMemory memory;
  if (!body.empty()) {
    memory.Realloc(static_cast<uint32_t>(body.size()), false);
    memcpy(memory.Data(), body.data(), body.size());
  }
  body_ = std::move(memory);
}

HttpRequest::HttpRequest(uint16_t method, std::string uri, uint16_t version)
    : HttpMessage(version), method_(method), uri_(std::move(uri)) {}

const char* HttpRequest::MethodText(uint16_t method) {
  if (method >= sizeof kMethods / sizeof kMethods[0]) throw EProto(-1, kRequestUnsupported);
  return kMethods[method];
}

void HttpRequest::Write(std::ostream& stream) const {
  const char* method = MethodText(method_);
  const char* version = VersionText(version_);
  // A line break would let the text end this request and start another.
  if (HasLineBreak(uri_)) throw EHttp(12289);
  for (const HttpHeaders::Header& h : headers_)
    if (HasLineBreak(h.name) || HasLineBreak(h.value)) throw EHttp(kRequestBad);
  stream << method << ' ' << uri_ << ' ' << version << "\r\n";
  WriteTail(stream);
}

void HttpRequest::Read(std::istream& stream) {
  Reader reader(stream);
  std::string method;
  int c = reader.Get();
  while (c != ' ') {
    if (c < 0) throw EHttp(10054);
    if (method.size() == 7) throw EProto(-1, kRequestUnsupported);
    method.push_back(static_cast<char>(c));
    c = reader.Get();
  }
  const auto* found =
      std::find_if(std::begin(kMethods), std::end(kMethods), [&](const char* m) { return method == m; });
  if (found == std::end(kMethods)) throw EProto(-1, kRequestUnsupported);
  method_ = static_cast<uint16_t>(found - std::begin(kMethods));

  std::string uri;
  for (c = reader.Get(); c != ' '; c = reader.Get()) {
    if (c < 0) throw EHttp(10054);
    if (c == '\n' || uri.size() >= kMaxLine) throw EHttp(kRequestBad);
    uri.push_back(static_cast<char>(c));
  }
  uri_ = std::move(uri);
  version_ = ReadVersion(reader);
  c = reader.Get();
  if (c == '\r') c = reader.Get();
  if (c != '\n') throw EHttp(kRequestBad);
  headers_.Clear();
  ReadHeaders(reader, stream, kRequestBad);
  ReadBody(reader, kRequestBad, true);
}

HttpResponse::HttpResponse(uint16_t status, std::string reason)
    : HttpMessage(kHttp10), status_(status), reason_(std::move(reason)) {}

void HttpResponse::Write(std::ostream& stream) const {
  const char* version = VersionText(version_);
  if (HasLineBreak(reason_)) throw EHttp(kResponseBad);
  for (const HttpHeaders::Header& h : headers_)
    if (HasLineBreak(h.name) || HasLineBreak(h.value)) throw EHttp(kResponseBad);
  stream << version << ' ' << status_ << ' ' << reason_ << '\n';
  WriteTail(stream);
}

void HttpResponse::Read(std::istream& stream) {
  Reader reader(stream);
  ReadHead(reader, stream);
  ReadBody(reader);
}

void HttpResponse::ReadHead(std::istream& stream) {
  Reader reader(stream);
  ReadHead(reader, stream);
}

void HttpResponse::ReadBody(std::istream& stream) {
  Reader reader(stream);
  ReadBody(reader);
}

void HttpResponse::ReadHead(Reader& reader, std::istream& stream) {
  version_ = ReadVersion(reader);
  if (reader.Get() != ' ') throw EHttp(kResponseBad);

  // The status, and a minor number after a ".".
  auto number = [&](int& c) {
    if (c < '0' || c > '9') throw EHttp(kResponseBad);
    unsigned value = 0;
    for (; c >= '0' && c <= '9'; c = reader.Get()) {
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 0xFFFF) throw EHttp(kResponseBad);
    }
    return static_cast<uint16_t>(value);
  };
  int c = reader.Get();
  status_ = number(c);
  statusMinor_ = 0;
  if (c == '.') {
    c = reader.Get();
    statusMinor_ = number(c);
  }
  if (c != ' ') throw EHttp(kResponseBad);

  std::string reason;
  if (reader.Line(reason, kResponseBad) != Reader::kLine) throw EHttp(kResponseBad);
  while (!reason.empty() && IsBlank(reason.back())) reason.pop_back();
  reason_ = std::move(reason);

  headers_.Clear();
  ReadHeaders(reader, stream, kResponseBad);
}

void HttpResponse::ReadBody(Reader& reader) {
  // Informational answers, 204 and 304 never carry a body.
  const bool hasBody = !(status_ / 100 == 1 || status_ == 204 || status_ == 304);
  HttpMessage::ReadBody(reader, kResponseBad, hasBody);
}
