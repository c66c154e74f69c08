// Errors of the network library.
//
// ESocket carries a Winsock-numbered code: system errno values are numbered
// through bastrel::WinsockFromErrno so that users read the texts they know.
// EProto carries a protocol code (ranges per protocol, see net_error.cpp) or
// a server's reply code with the server's text.
#pragma once

#include <string>

#include "system/error.h"

class ESocket : public std_error::Error {
 public:
  // A null or empty text means: take the text of the code when it is read.
  explicit ESocket(int code, const char* text = nullptr);
  ESocket(int code, const std::string& text);
  // The error of a failed socket call; the code is errno's Winsock number.
  static ESocket FromErrno(int err);

  const char* Message() const override;
  // Appends to the message; a null text does nothing.
  virtual void AddText(const char* text);
  // The own text, else the Winsock text of the code, else defaultText.
  virtual std::string MessageOrDefault(const char* defaultText) const;

 protected:
  // The message is built on the first Message() and kept.
  mutable bool built_ = false;
};

class EProto : public ESocket {
 public:
  explicit EProto(int code, const char* text = nullptr);
  EProto(int code, const std::string& text);

  // The own text, else the Winsock text of the code, else the protocol's
  // prefix and text for the code's range; the default text is never used.
  std::string MessageOrDefault(const char* defaultText) const override;
};

// The Winsock text users see for a code; nullptr when the table has none.
const char* WinsockErrorText(int code);

// Codes of the name-resolver errors (getaddrinfo's EAI_* values).
int WinsockFromResolverError(int eai, int err);
