#pragma once
// The test device emulator: a device of either family on 127.0.0.1 and an
// ephemeral port. It answers CGI requests from handlers that modules
// register per family, checks Basic authorization, logs every request as
// received, and can be told to misbehave. One thread per connection.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace emu {

enum class Family { kNetwork, kMyself };

struct Request {
  std::string raw;     // the request as received, up to and with the blank line
  std::string method;  // "GET"
  std::string target;  // as on the request line, e.g. "/GetNetwork.cgi?a=1"
  std::string path;    // CGI name without the slash and query, e.g. "GetNetwork.cgi"
  std::string query;   // raw text after "?", empty when none
  std::vector<std::pair<std::string, std::string>> headers;

  // First header of that name (case-insensitive); empty when absent.
  std::string Header(std::string_view name) const;
  // Query value of a key, percent-decoded; empty when absent.
  std::string Param(std::string_view key) const;
  bool HasParam(std::string_view key) const;
};

class Connection {
 public:
  explicit Connection(int fd, const std::atomic<bool>* stopping) : fd_(fd), stopping_(stopping) {}
  int Fd() const { return fd_; }
  bool Send(const void* data, size_t n);
  bool Send(std::string_view text) { return Send(text.data(), text.size()); }
  // Up to n bytes; 0 when the client closed; -1 on time-out or error.
  int Receive(void* buffer, size_t n, int timeoutMs);
  // Exactly n bytes or false.
  bool ReceiveExact(void* buffer, size_t n, int timeoutMs);
  // Reads a request head up to the blank line; false when none came.
  bool ReadRequest(Request* request, int timeoutMs);
  bool Stopping() const { return stopping_->load(); }
  // The client went away (a send failed or it closed its side).
  bool Closed() const { return closed_; }

 private:
  friend class Device;
  // Waits until the socket is readable; false on time-out, stop or error.
  bool WaitReadable(int timeoutMs);

  int fd_;
  const std::atomic<bool>* stopping_;
  bool closed_ = false;
  std::string pending_;  // bytes read past the last request head
  // Set while a reply is held back to be cut short; sends then go here.
  std::string* capture_ = nullptr;
  std::function<void(const Request&)> onRequest_;
};

class Device;
// Answers one request; the connection closes when the handler returns.
// Stream handlers loop until the client closes or the device stops.
using CgiHandler = std::function<void(Device& device, const Request& request, Connection& connection)>;
// Serves one connection on an extra port (the device's own video and audio
// ports, RTSP).
using PortHandler = std::function<void(Device& device, Connection& connection)>;

// Replies.
std::string HttpReply(int status, std::string_view body, std::string_view contentType = "text/html",
                      bool withContentLength = true);
// The GetNetwork.cgi family's dialect: "key=value<br>" items.
std::string NetworkItems(const std::vector<std::pair<std::string, std::string>>& items);
// The GetMyself.cgi family's dialect: "key = value" lines.
std::string MyselfLines(const std::vector<std::pair<std::string, std::string>>& items);

struct Faults {
  std::atomic<bool> refuse{false};        // close every new connection at once
  std::atomic<bool> silent{false};        // read the request, never answer
  std::atomic<bool> dropMidReply{false};  // send half a reply, then close
  std::atomic<bool> keepOpen{false};      // answer, then leave the connection open
  std::atomic<int> trickleMs{0};          // > 0: send each reply byte after this many ms
};

class Device {
 public:
  explicit Device(Family family);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  bool Start(uint16_t port = 0);
  void Stop();
  uint16_t Port() const { return port_; }
  Family GetFamily() const { return family_; }

  // Requests must carry Basic credentials for this account; an empty user
  // name turns the check off.
  void SetAccount(const std::string& user, const std::string& password);
  bool Authorized(const Request& request) const;

  // Settings the CGI modules answer from and apply Set requests to.
  std::string Setting(const std::string& key, const std::string& fallback = "") const;
  void SetSetting(const std::string& key, const std::string& value);
  bool HasSetting(const std::string& key) const;

  // Who a CGI answers.
  enum class Access {
    kAccount,  // requests with the account's credentials
    kAnyone,   // every request: no credentials check
    // Requests without credentials too, as a device answers its port table;
    // credentials that are sent must be the account's.
    kWithoutCredentials,
  };
  // A later call for the same name replaces the earlier handler. The name
  // "" answers "GET / ...".
  void SetCgi(const std::string& name, CgiHandler handler, Access access = Access::kAccount);
  // Opens another listening port served by the handler; returns its number
  // (0 when no port could be opened).
  uint16_t AddPort(PortHandler handler);

  std::vector<Request> RequestLog() const;
  void ClearLog();
  // Requests for one CGI name, in order.
  std::vector<Request> RequestsFor(std::string_view path) const;

  Faults& GetFaults() { return faults_; }
  const std::atomic<bool>& StoppingFlag() const { return stopping_; }

 private:
  struct Listener;
  struct Worker;
  void AcceptLoop(Listener* listener);
  void Serve(Listener* listener, int fd);
  void ServeHttp(Connection& connection);
  void ServeOneRequest(Connection& connection, const Request& request);
  void HoldUntilClosed(Connection& connection);
  void Spawn(int fd, std::function<void()> body);
  void ReapFinishedWorkers();
  void Log(const Request& request);
  bool StartListener(Listener* listener, uint16_t port);

  Family family_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::string user_, password_;
  std::map<std::string, std::string> settings_;
  struct Cgi { CgiHandler handler; Access access; };
  std::map<std::string, Cgi> cgis_;
  std::vector<Request> log_;
  std::mutex listenersMutex_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::mutex workersMutex_;
  std::vector<std::unique_ptr<Worker>> workers_;
  Faults faults_;
};

// A module installs its CGIs on every new device of its family; declare one
// at namespace scope: `static emu::CgiModule module(Family::kNetwork, &Install);`
class CgiModule {
 public:
  using Installer = void (*)(Device& device);
  CgiModule(Family family, Installer installer);
  static void InstallAll(Device& device);
};

// Makes the device act as a dynamic-DNS look-up server: "GET /" (without
// credentials) is answered with a 302 whose "Location: http://host[:port]/"
// line names the device's current address; port 0 names no port.
void InstallDynamicDnsRedirect(Device& device, const std::string& host, int port = 0);

}  // namespace emu
