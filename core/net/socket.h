// Sockets of the network library: non-blocking by default, with waits that a
// stop of the worker thread ends at once (see net_operation.h).
//
// Failures throw ESocket with the Winsock number of the system error. A
// socket belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/net/socket_address.h"

class Socket {
 public:
  // What WaitReady waits for; bits may be combined.
  enum : int { WaitRead = 1, WaitWrite = 2, WaitExcept = 4 };

  // Opens the socket and switches it to non-blocking mode.
  Socket(int family, int type, int protocol);
  virtual ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Closes a socket it holds and opens a new one, non-blocking.
  virtual void Create();
  // Returns bind's result; a failure throws.
  virtual int Bind(const SocketAddressBase& address);

  void Close();
  bool IsOpen() const { return handle_ >= 0; }
  int Handle() const { return handle_; }  // -1 when closed
  int Family() const { return family_; }
  bool IsBlocking() const { return blocking_; }
  void SetBlocking(bool blocking);
  // how: 0 receive, 1 send, 2 both; returns shutdown's result.
  int Shutdown(int how);

  // One send or receive. 0 when the call would block; a call that moves
  // nothing although bytes were asked for throws ESocket 10057.
  int Send(const void* data, int length);
  int Receive(void* buffer, int size);
  // Datagrams: 0 when the call would block; from may be null.
  int SendTo(const SocketAddressBase& address, const void* data, int length);
  int ReceiveFrom(SocketAddressBase* from, void* buffer, int size, int flags = 0);

  // True when the socket became ready for one of what, false on time-out.
  // A time-out of 0 looks once. A stop of the thread's network operation
  // throws std_error::TerminateEvent.
  bool WaitReady(int what, int seconds, int milliseconds);

 protected:
  // Adopts an open descriptor.
  Socket(int handle, int family, int type, int protocol);
  void Open();

  int handle_ = -1;
  int family_;
  int type_;
  int protocol_;
  bool blocking_ = false;
};

class TcpSocket : public Socket {
 public:
  TcpSocket();
  // Adopts a connected descriptor (from accept), switched to non-blocking.
  explicit TcpSocket(int handle);
  ~TcpSocket() override;

  void Create() override;

  // Connects within timeoutMs (negative: 60 seconds). A refused port throws
  // ESocket 10061, no answer in time 10060, a stop TerminateEvent. The peer
  // address is kept on success and dropped on failure.
  void Connect(const std::shared_ptr<SocketAddress>& address, int timeoutMs);
  void Connect(const SocketAddress& address, int timeoutMs);
  void Connect(const std::string& host, uint16_t port, int timeoutMs);
  // The same, keeping no copy of the address (GetPeerAddress then throws):
  // for a caller that only asks whether the port answers, and wants no heap
  // block made and freed on its thread for it.
  void ConnectOnly(const SocketAddress& address, int timeoutMs);

  // ESocket 10057 when not connected.
  std::shared_ptr<SocketAddress> GetPeerAddress() const;
  // Read with getsockname on first request.
  std::shared_ptr<SocketAddress> GetLocalAddress();

 private:
  void ReleaseAddresses();
  void ConnectTo(const SocketAddress& address, int timeoutMs);

  std::shared_ptr<SocketAddress> peer_;
  std::shared_ptr<SocketAddress> local_;
};
