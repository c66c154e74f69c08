// The FTP client of the FTP check: can this user log in to this server,
// change to the directory of a path and, when the path names a file, find the
// file in the directory's name list?
//
// Commands end in CR LF. Replies of several lines are read to their end.
// NLST takes 125 or 150 before the listing; the listing is read before the
// final reply, so a large listing cannot fill the buffers and stall both
// sides, and the data connection is closed before that reply is awaited (some
// servers send it only then). The data connection connects and waits with
// the session's time-out.
#pragma once

#include <memory>
#include <string>

#include "core/net/protocol_client.h"

class FtpClient : public ProtocolClient {
 public:
  // Connects within timeoutMs and reads the 220 greeting; the tracer gets the
  // control connection's bytes.
  FtpClient(const SocketAddress& address, stdl::aptr<Tracer> tracer, int timeoutMs);
  FtpClient(const std::shared_ptr<SocketAddress>& address, stdl::aptr<Tracer> tracer, int timeoutMs);
  // Says "QUIT" (no reply is read); never throws.
  ~FtpClient() override;

  const char* ProtocolName() const override { return "FTP"; }
  // Once logged in, stray 230 lines (the rest of a login greeting) are skipped.
  void ReadReply() override;

  // Reads one whole reply; any other code throws EProto.
  void CheckExact(int expected) { Check(expected); }

  // "USER" (empty: "ftp"); 230 logs in, 331 asks for "PASS" with password
  // as given (the caller chooses the anonymous one); any other reply throws
  // EProto. A server that refuses "ftp" (530) is asked once more with
  // "anonymous" and the same password.
  void Login(const std::string& user, const std::string& password);
  // "CWD" (empty: "/"); 250 expected.
  void ChangeDirectory(const std::string& directory);
  // "PASV"; 227 expected; connects dataSocket to the address of the reply
  // (to the server's own address when the reply names 0.0.0.0).
  void EnterPassive(TcpSocket& dataSocket);
  // "NLST"; 125 or 150 expected. The listing follows on the data connection.
  void NameList();
  // The final reply of a transfer: 226 or 250.
  void EndTransfer();

 private:
  void Greet(stdl::aptr<Tracer> tracer, const std::shared_ptr<SocketAddress>& address, int timeoutMs);
  // One USER (and PASS) exchange; false when the last reply is not 230.
  bool TryLogin(const std::string& user, const std::string& password);

  bool loggedIn_ = false;
};

class FtpSession {
 public:
  // A path split into the directory to change to and the file to look for;
  // an empty text means none.
  struct Path {
    std::string directory;
    std::string fileName;
  };
  // Backslashes count as "/". "dir/.../name" gives the directory before the
  // last "/" and the name after it; "name" and "/name" give no directory and
  // the name; a path that ends in "/" (and "", "/") is a directory alone.
  static Path SplitPath(const std::string& path);

  FtpSession(const SocketAddress& address, stdl::aptr<Tracer> tracer);
  FtpSession(std::shared_ptr<SocketAddress> address, stdl::aptr<Tracer> tracer);

  // Logs in (user and password: see FtpClient::Login), changes to the path's
  // directory and, when the path names a file, looks for it in the name list.
  // A file that is not listed throws EProto 4097 ("(FTP) Path doesn't exist
  // on server"); a refused step EProto with the server's reply; connection
  // failures ESocket; a stop std_error::TerminateEvent.
  void CheckPath(const std::string& path, const std::string& user, const std::string& password, int timeoutMs);

 private:
  std::shared_ptr<SocketAddress> address_;
  stdl::aptr<Tracer> tracer_;
};
