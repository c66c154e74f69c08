// HTTP messages: a header list, a request and a response, each able to write
// itself to a character stream and to read itself from one (a socket stream,
// a TLS stream or a text buffer).
//
// Reading takes the bytes straight from the stream's buffer, so a socket
// error reaches the caller as the ESocket the buffer threw; the peer closing
// the connection (ESocket 10057) is the end of the stream.
#pragma once

#include <cstdint>
#include <forward_list>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "core/net/net_error.h"
#include "system/heap_memory.h"

// An HTTP failure: a status with the server's reason, or one of the HTTP
// protocol codes with its text.
class EHttp : public EProto {
 public:
  enum : int { kGeneric = 12288 };

  explicit EHttp(int code);
  EHttp(int code, const char* text);
  EHttp(int code, const std::string& text);
  // Code 12288.
  explicit EHttp(const std::string& text);
};

// Pairs in a singly linked list: Add puts a pair in front, so the pair added
// (or received) last is found first. Names compare without case.
class HttpHeaders {
 public:
  struct Header {
    std::string name;
    std::string value;
  };
  using const_iterator = std::forward_list<Header>::const_iterator;

  // An empty name is never added.
  void Add(std::string_view name, std::string_view value);
  // The value of the first pair from the front with that name; null when none.
  const std::string* Find(std::string_view name) const;
  bool Contains(std::string_view name) const { return Find(name) != nullptr; }
  // Name and value both compared without case.
  bool ContainsPair(std::string_view name, std::string_view value) const;
  // Drops the first pair from the front with that name.
  void Remove(std::string_view name);
  void Clear();

  size_t Count() const { return count_; }
  const_iterator begin() const { return list_.begin(); }
  const_iterator end() const { return list_.end(); }

 private:
  std::forward_list<Header> list_;
  size_t count_ = 0;
};

class HttpMessage {
 public:
  enum Version : uint16_t { kHttp10 = 0, kHttp11 = 1 };

  HttpMessage() = default;
  explicit HttpMessage(uint16_t version) : version_(version) {}
  HttpMessage(HttpMessage&&) = default;
  HttpMessage& operator=(HttpMessage&&) = default;
  virtual void Read(std::istream& stream) = 0;
  virtual void Write(std::ostream& stream) const = 0;
  virtual ~HttpMessage();

  HttpHeaders& Headers() { return headers_; }
  const HttpHeaders& Headers() const { return headers_; }
  uint16_t GetVersion() const { return version_; }
  void SetVersion(uint16_t version) { version_ = version; }

  const bastrel::HeapMemory& Body() const { return body_; }
  uint32_t BodyLength() const { return body_.GetSize(); }
  std::string BodyText() const;
  // Copies the bytes and adds "Content-Length" and "Content-Type".
  void SetBody(const void* data, uint32_t length, const std::string& contentType);

  // "HTTP/1.0" or "HTTP/1.1"; another version throws EProto -1.
  static const char* VersionText(uint16_t version);

 protected:
  class Reader;
  // Writes the headers, the empty line and the body, and flushes.
  void WriteTail(std::ostream& stream) const;
  // badCode: the code of a malformed message (12293 response, 12300 request).
  void ReadHeaders(Reader& reader, std::istream& stream, int badCode);
  // hasBody false: a message that never carries one (a 204 or 304 answer).
  void ReadBody(Reader& reader, int badCode, bool hasBody);
  static uint16_t ReadVersion(Reader& reader);

  HttpHeaders headers_;
  uint16_t version_ = kHttp10;
  bastrel::HeapMemory body_;
};

class HttpRequest : public HttpMessage {
 public:
  enum Method : uint16_t { kGet = 0, kPut = 1, kPost = 2, kHead = 3, kOptions = 4, kTrace = 5, kConnect = 6 };

  HttpRequest() = default;
  HttpRequest(uint16_t method, std::string uri, uint16_t version);

  // Request line, headers and body. A method or version outside the tables
  // throws EProto -1; a URI or header holding a line break throws EHttp
  // (12289 for the URI, 12300 for a header) instead of splitting the request.
  void Write(std::ostream& stream) const override;
  void Read(std::istream& stream) override;

  uint16_t GetMethod() const { return method_; }
  const std::string& GetUri() const { return uri_; }

  // "GET", "PUT", ...; another value throws EProto -1.
  static const char* MethodText(uint16_t method);

 private:
  uint16_t method_ = kGet;
  std::string uri_;
};

class HttpResponse : public HttpMessage {
 public:
  explicit HttpResponse(uint16_t status = 0, std::string reason = std::string());

  // Status line (ended by a line feed alone), headers and body.
  void Write(std::ostream& stream) const override;
  // ReadHead, then ReadBody.
  void Read(std::istream& stream) override;
  // The status line and the headers only (the answer to CONNECT has no body).
  void ReadHead(std::istream& stream);
  void ReadBody(std::istream& stream);

  uint16_t GetStatus() const { return status_; }
  uint16_t GetStatusMinor() const { return statusMinor_; }
  const std::string& GetReason() const { return reason_; }

 private:
  void ReadHead(Reader& reader, std::istream& stream);
  void ReadBody(Reader& reader);

  uint16_t status_;
  uint16_t statusMinor_ = 0;
  std::string reason_;
};
