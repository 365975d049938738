#include "tools/emulator/Device.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <utility>

#include "platform/Socket.h"

namespace emu {
namespace {

// Longest single wait, so that a blocked thread looks at the stop flag again soon.
constexpr int kSliceMs = 100;
// Tested before each read, so the buffer can pass it by up to one chunk before ReadRequest gives
// up.
constexpr size_t kMaxHead = 64 * 1024;
// Starts anew with each chunk, so it limits the silence between chunks and not the time for a
// whole head.
constexpr int kRequestWaitMs = 30000;
// A reply held back to be cut short is cut at half of what the handler sent,
// or of this much for a handler that streams on.
constexpr size_t kCaptureLimit = 64 * 1024;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for the negative values that a plain char can hold.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A % without two hex digits after it is kept as it stands, and a plus sign does not become a
// space: "a%20b+%zz" gives "a b+%zz".
std::string PercentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = HexDigit(text[i + 1]);
      int low = HexDigit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Independent of the library's encoder, so that the check does not trust
// the code under test.
bool Base64Decode(std::string_view text, std::string* out) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Only whole groups of four are accepted, so text without its padding fails; empty text decodes
  // to an empty string.
  if (text.size() % 4 != 0) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t group = 0;
    int padding = 0;
    for (size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      uint32_t value = 0;
      if (c == '=') {
        // Padding may stand only in the last group, at its third or fourth place, and no letter
        // may follow it.
        if (i + 4 != text.size() || j < 2) return false;
        ++padding;
      } else {
        if (padding) return false;
        size_t index = kAlphabet.find(c);
        if (index == std::string_view::npos) return false;
        value = static_cast<uint32_t>(index);
      }
      // Padding shifts in zeros, so a group always fills 24 bits. "TQ==" gives 19, 16, 0, 0, whose
      // top byte is 77, the letter M; the two padding marks suppress the other two bytes.
      group = (group << 6) | value;
    }
    out->push_back(static_cast<char>(group >> 16));
    if (padding < 2) out->push_back(static_cast<char>((group >> 8) & 0xFF));
    if (padding < 1) out->push_back(static_cast<char>(group & 0xFF));
  }
  return true;
}

// The result points into the argument's text, which must outlive it. A carriage return is dropped
// at the end only, where splitting at line feeds leaves one.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// "GET /a.cgi?x=1 HTTP/1.1" gives method "GET", target "/a.cgi?x=1", path "a.cgi" and query "x=1".
// Only a request line without a space makes it fail.
bool ParseHead(const std::string& raw, Request* request) {
  size_t lineEnd = raw.find('\n');
  std::string_view line(raw.data(), lineEnd == std::string::npos ? raw.size() : lineEnd);
  line = Trim(line);
  size_t firstSpace = line.find(' ');
  if (firstSpace == std::string_view::npos) return false;
  request->method = std::string(line.substr(0, firstSpace));
  std::string_view rest = line.substr(firstSpace + 1);
  size_t secondSpace = rest.find(' ');
  // Without a second space the position is npos and the whole rest of the line is the target.
  request->target = std::string(rest.substr(0, secondSpace));
  std::string_view target = request->target;
  size_t question = target.find('?');
  std::string_view path = target.substr(0, question);
  // Handlers are looked up by this path, so SetCgi needs names without the leading slash.
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  request->path = std::string(path);
  request->query = question == std::string_view::npos ? "" : std::string(target.substr(question + 1));

  request->headers.clear();
  size_t position = lineEnd == std::string::npos ? raw.size() : lineEnd + 1;
  while (position < raw.size()) {
    size_t end = raw.find('\n', position);
    if (end == std::string::npos) end = raw.size();
    std::string_view header = Trim(std::string_view(raw).substr(position, end - position));
    position = end + 1;
    if (header.empty()) break;
    size_t colon = header.find(':');
    // A line without a colon is passed over and does not spoil the request.
    if (colon == std::string_view::npos) continue;
    request->headers.emplace_back(std::string(Trim(header.substr(0, colon))),
                                  std::string(Trim(header.substr(colon + 1))));
  }
  return true;
}

// Where the head ends (just past the blank line), or npos.
size_t HeadEnd(const std::string& text) {
  size_t crlf = text.find("\r\n\r\n");
  size_t lf = text.find("\n\n");
  if (crlf == std::string::npos && lf == std::string::npos) return std::string::npos;
  // The earlier blank line wins, whichever form it has, so a later one inside the body cannot
  // stretch the head.
  if (lf == std::string::npos || (crlf != std::string::npos && crlf < lf)) return crlf + 4;
  return lf + 2;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// A local static exists from its first use on, so a CgiModule constructed during static
// initialisation in another source file finds it ready.
std::vector<std::pair<Family, CgiModule::Installer>>& Modules() {
  static std::vector<std::pair<Family, CgiModule::Installer>> modules;
  return modules;
}

std::mutex& ModulesMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

// ---- Request ------------------------------------------------------------

std::string Request::Header(std::string_view name) const {
  // The first match wins. A missing header and an empty one both give an empty string.
  for (const auto& [key, value] : headers) {
    if (EqualsNoCase(key, name)) return value;
  }
  return "";
}

namespace {
// Keys are compared as sent, undecoded, and the first match wins. In "a=1&b&a=2", a gives "1" and
// b is found with an empty value.
bool FindParam(std::string_view query, std::string_view key, std::string* value) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    size_t eq = item.find('=');
    if (item.substr(0, eq) == key) {
      if (value) *value = eq == std::string_view::npos ? "" : PercentDecode(item.substr(eq + 1));
      return true;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return false;
}
}  // namespace

std::string Request::Param(std::string_view key) const {
  std::string value;
  FindParam(query, key, &value);
  return value;
}

// Tells an empty parameter from a missing one, which Param returns alike.
bool Request::HasParam(std::string_view key) const { return FindParam(query, key, nullptr); }

// ---- Connection ---------------------------------------------------------

bool Connection::Send(const void* data, size_t n) {
  if (closed_) return false;
  // While capturing, nothing reaches the socket; ServeHttp decides afterwards how much of the
  // reply goes out.
  if (capture_) {
    capture_->append(static_cast<const char*>(data), n);
    if (capture_->size() >= kCaptureLimit) {
      closed_ = true;  // enough to cut from; the handler stops here
      return false;
    }
    return true;
  }
  const char* bytes = static_cast<const char*>(data);
  while (n > 0) {
    platform::WaitResult ready = platform::WaitWritable(fd_, kSliceMs);
    // A timeout is no failure: a slow reader is waited for as long as the device runs.
    if (ready == platform::WaitResult::kTimeout) {
      if (Stopping()) return closed_ = true, false;
      continue;
    }
    ssize_t sent = platform::Send(fd_, bytes, n);
    if (sent <= 0) {
      closed_ = true;
      return false;
    }
    // The socket may take only part of the data, so the loop goes on with the rest.
    bytes += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

// Time is counted in whole slices: 250 ms ends after three of them, and 0 still waits for one. A
// negative timeout waits until data comes, the wait fails or the device stops.
bool Connection::WaitReadable(int timeoutMs) {
  int waited = 0;
  for (;;) {
    if (Stopping()) return false;
    platform::WaitResult ready = platform::WaitReadable(fd_, kSliceMs);
    // An exceptional state counts as readable, so that the caller's next receive finds out what
    // happened.
    if (ready == platform::WaitResult::kReady || ready == platform::WaitResult::kException) return true;
    if (ready == platform::WaitResult::kError) return false;
    waited += kSliceMs;
    if (timeoutMs >= 0 && waited >= timeoutMs) return false;
  }
}

// Gives the number of bytes, 0 once the peer has closed, or -1 on timeout, stop or error. A
// timeout leaves the connection open; Closed tells it from an error.
int Connection::Receive(void* buffer, size_t n, int timeoutMs) {
  if (n == 0) return 0;
  // Bytes that ReadRequest took in past the head are handed out first, even when the connection
  // has closed since.
  if (!pending_.empty()) {
    size_t count = std::min(n, pending_.size());
    std::copy_n(pending_.data(), count, static_cast<char*>(buffer));
    pending_.erase(0, count);
    return static_cast<int>(count);
  }
  if (closed_) return 0;
  if (!WaitReadable(timeoutMs)) return -1;
  ssize_t got = platform::Receive(fd_, buffer, n);
  if (got == 0) closed_ = true;
  if (got < 0) {
    closed_ = true;
    return -1;
  }
  return static_cast<int>(got);
}

// The timeout applies to each piece. On failure the bytes received so far are already consumed and
// lie in the buffer.
bool Connection::ReceiveExact(void* buffer, size_t n, int timeoutMs) {
  char* out = static_cast<char*>(buffer);
  while (n > 0) {
    int got = Receive(out, n, timeoutMs);
    if (got <= 0) return false;
    out += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// Reads in chunks until a blank line is there. What follows it, a body or the next request, stays
// in pending_ for Receive or the next call.
bool Connection::ReadRequest(Request* request, int timeoutMs) {
  size_t end;
  while ((end = HeadEnd(pending_)) == std::string::npos) {
    if (closed_ || pending_.size() > kMaxHead) return false;
    if (!WaitReadable(timeoutMs)) return false;
    char chunk[4096];
    ssize_t got = platform::Receive(fd_, chunk, sizeof(chunk));
    if (got <= 0) {
      closed_ = true;
      return false;
    }
    pending_.append(chunk, static_cast<size_t>(got));
  }
  Request parsed;
  parsed.raw = pending_.substr(0, end);
  pending_.erase(0, end);
  if (!ParseHead(parsed.raw, &parsed)) return false;
  // Reported before any reply, so requests that end in 401, 404 or silence are logged too; a head
  // that cannot be parsed is not.
  if (onRequest_) onRequest_(parsed);
  *request = std::move(parsed);
  return true;
}

// ---- Replies ------------------------------------------------------------

std::string HttpReply(int status, std::string_view body, std::string_view contentType, bool withContentLength) {
  std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
  reply += "Content-Type: " + std::string(contentType) + "\r\n";
  // Without a length the client can tell the end of the body only by the closing of the
  // connection.
  if (withContentLength) reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  reply += "Connection: close\r\n\r\n";
  reply += body;
  return reply;
}

std::string NetworkItems(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string text;
  for (const auto& [key, value] : items) text += key + "=" + value + "<br>\r\n";
  return text;
}

std::string MyselfLines(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string text;
  for (const auto& [key, value] : items) text += key + " = " + value + "\n";
  return text;
}

// ---- Device -------------------------------------------------------------

struct Device::Listener {
  int fd = -1;
  uint16_t port = 0;
  PortHandler handler;  // empty: the HTTP port
  std::thread thread;
};

struct Device::Worker {
  int fd = -1;
  std::thread thread;
  // Set as the worker's last step, so that ReapFinishedWorkers joins only threads that are about
  // to end and hardly waits.
  std::atomic<bool> done{false};
};

// Handlers are installed before a listener exists, so no request meets a half-filled device.
Device::Device(Family family) : family_(family) { CgiModule::InstallAll(*this); }

// The threads hold a pointer to this object and must end first. After an earlier Stop both lists
// are empty and nothing is left to do.
Device::~Device() { Stop(); }

bool Device::StartListener(Listener* listener, uint16_t port) {
  listener->fd = platform::ListenLoopback(port, &listener->port);
  if (listener->fd < 0) return false;
  // The thread keeps the bare pointer. Callers own the listener by unique_ptr, and moving that
  // into listeners_ does not move the listener itself.
  listener->thread = std::thread([this, listener] { AcceptLoop(listener); });
  return true;
}

bool Device::Start(uint16_t port) {
  auto listener = std::make_unique<Listener>();
  if (!StartListener(listener.get(), port)) return false;
  port_ = listener->port;
  std::lock_guard<std::mutex> lock(listenersMutex_);
  listeners_.push_back(std::move(listener));
  return true;
}

// Returns the port the system picked, or 0 when listening failed.
uint16_t Device::AddPort(PortHandler handler) {
  auto listener = std::make_unique<Listener>();
  // Set before the thread starts, since Serve reads it without a lock.
  listener->handler = std::move(handler);
  if (!StartListener(listener.get(), 0)) return 0;
  uint16_t port = listener->port;
  std::lock_guard<std::mutex> lock(listenersMutex_);
  listeners_.push_back(std::move(listener));
  return port;
}

void Device::Stop() {
  // Set first: accept loops, waits and held connections all end by looking at it.
  stopping_ = true;
  std::vector<std::unique_ptr<Listener>> listeners;
  {
    std::lock_guard<std::mutex> lock(listenersMutex_);
    // The list is taken out under the lock and joined outside it, so a thread that needs the lock
    // meanwhile is not stuck.
    listeners.swap(listeners_);
  }
  for (auto& listener : listeners) {
    platform::ShutdownSocket(listener->fd);
    if (listener->thread.joinable()) listener->thread.join();
    // Closed only after the join, or the loop could still be using a number that the system has
    // given to another socket.
    platform::CloseSocketFd(listener->fd);
  }
  // No accept loop runs any more, so no worker can be added now.
  std::vector<std::unique_ptr<Worker>> workers;
  {
    std::lock_guard<std::mutex> lock(workersMutex_);
    workers.swap(workers_);
  }
  // All sockets are shut down before the first join, so that the workers end side by side and not
  // one after another.
  for (auto& worker : workers) platform::ShutdownSocket(worker->fd);
  for (auto& worker : workers) {
    if (worker->thread.joinable()) worker->thread.join();
    platform::CloseSocketFd(worker->fd);
  }
}

void Device::AcceptLoop(Listener* listener) {
  while (!stopping_) {
    int fd = platform::AcceptConnection(listener->fd, kSliceMs);
    // Usually just a slice that passed without a client; the loop condition then looks at the stop
    // flag again.
    if (fd < 0) continue;
    // A refused client still gets its connection accepted, and then sees it close without a byte.
    if (stopping_ || faults_.refuse) {
      platform::CloseSocketFd(fd);
      continue;
    }
    // Finished workers are collected only here, when the next connection comes, and in Stop.
    ReapFinishedWorkers();
    Spawn(fd, [this, listener, fd] { Serve(listener, fd); });
  }
}

void Device::Spawn(int fd, std::function<void()> body) {
  auto worker = std::make_unique<Worker>();
  // Stays valid when the unique_ptr moves into workers_, and the worker is destroyed only after
  // its thread has been joined.
  Worker* raw = worker.get();
  worker->fd = fd;
  std::lock_guard<std::mutex> lock(workersMutex_);
  // Started under the lock so that Stop cannot miss it.
  worker->thread = std::thread([raw, body = std::move(body)] {
    body();
    // The descriptor stays open until the worker is joined, so that a
    // shutdown from Stop never reaches a reused number.
    platform::ShutdownSocket(raw->fd);
    raw->done = true;
  });
  workers_.push_back(std::move(worker));
}

void Device::ReapFinishedWorkers() {
  std::vector<std::unique_ptr<Worker>> finished;
  {
    std::lock_guard<std::mutex> lock(workersMutex_);
    // Running workers stay in front in their order. One that finishes after it was looked at waits
    // for the next round.
    auto split = std::stable_partition(workers_.begin(), workers_.end(),
                                       [](const std::unique_ptr<Worker>& w) { return !w->done; });
    std::move(split, workers_.end(), std::back_inserter(finished));
    workers_.erase(split, workers_.end());
  }
  for (auto& worker : finished) {
    worker->thread.join();
    platform::CloseSocketFd(worker->fd);
  }
}

void Device::Serve(Listener* listener, int fd) {
  Connection connection(fd, &stopping_);
  connection.onRequest_ = [this](const Request& request) { Log(request); };
  if (!listener->handler) {
    ServeHttp(connection);
    return;
  }
  // The HTTP port tests this only after reading a request, so that the request is logged; here the
  // connection is held from the start.
  if (faults_.silent) {
    HoldUntilClosed(connection);
    return;
  }
  listener->handler(*this, connection);
}

// Reads and throws away what the client sends, without answering, until it closes or the device
// stops.
void Device::HoldUntilClosed(Connection& connection) {
  char sink[1024];
  while (!connection.Stopping() && !connection.Closed()) connection.Receive(sink, sizeof(sink), kSliceMs);
}

void Device::ServeHttp(Connection& connection) {
  Request request;
  while (connection.ReadRequest(&request, kRequestWaitMs)) {
    // The faults are read anew for each request, so a test can switch them while a connection is
    // open.
    if (faults_.silent) {
      HoldUntilClosed(connection);
      return;
    }
    if (faults_.dropMidReply) {
      std::string held;
      // The handler runs as usual but fills held. A reply of 301 bytes is then cut after 150, so
      // the client gets less than its Content-Length promised.
      connection.capture_ = &held;
      ServeOneRequest(connection, request);
      connection.capture_ = nullptr;
      // Reaching the capture limit sets closed_ although the socket is still open; without the
      // reset the next Send would refuse.
      connection.closed_ = false;
      connection.Send(held.data(), held.size() / 2);
      return;
    }
    if (faults_.trickleMs > 0) {
      std::string held;
      connection.capture_ = &held;
      ServeOneRequest(connection, request);
      connection.capture_ = nullptr;
      connection.closed_ = false;
      for (char byte : held) {
        // The pause comes before each byte: at 5 ms, a reply of 200 bytes takes at least a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(faults_.trickleMs.load()));
        if (connection.Stopping() || !connection.Send(&byte, 1)) return;
      }
      return;
    }
    ServeOneRequest(connection, request);
    // One request per connection is the rule, matching the "Connection: close" of the replies;
    // keepOpen goes on to the next request.
    if (!faults_.keepOpen || connection.Closed()) return;
  }
}

void Device::ServeOneRequest(Connection& connection, const Request& request) {
  CgiHandler handler;
  Access access = Access::kAccount;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = cgis_.find(request.path);
    if (found != cgis_.end()) {
      handler = found->second.handler;
      access = found->second.access;
    }
  }
  if (!handler) {
    connection.Send(HttpReply(404, "<html><body>404 Not Found</body></html>"));
    return;
  }
  const bool open = access == Access::kAnyone ||
                    (access == Access::kWithoutCredentials && request.Header("Authorization").empty());
  if (!open && !Authorized(request)) {
    std::string body = "<html><body>401 Unauthorized</body></html>";
    connection.Send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"device\"\r\n"
                    "Content-Type: text/html\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    return;
  }
  handler(*this, request, connection);
}

void Device::Log(const Request& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back(request);
}

void Device::SetAccount(const std::string& user, const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  user_ = user;
  password_ = password;
}

bool Device::Authorized(const Request& request) const {
  std::string expected;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty user name switches the check off, whatever the password.
    if (user_.empty()) return true;
    expected = user_ + ":" + password_;
  }
  std::string header = request.Header("Authorization");
  std::string_view value = Trim(header);
  // The length is tested first, so that value[5] exists. The scheme may be in either case but
  // needs a space after it.
  if (value.size() < 6 || !EqualsNoCase(value.substr(0, 5), "Basic") || value[5] != ' ') {
    return false;
  }
  std::string decoded;
  // Compared as a whole and not split at the colon, so a password may contain one: user "u" with
  // "a:b" expects "u:a:b".
  return Base64Decode(Trim(value.substr(6)), &decoded) && decoded == expected;
}

std::string Device::Setting(const std::string& key, const std::string& fallback) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = settings_.find(key);
  return found == settings_.end() ? fallback : found->second;
}

void Device::SetSetting(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_[key] = value;
}

// Tells a stored value from a fallback that happens to be equal, which Setting cannot.
bool Device::HasSetting(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_.count(key) != 0;
}

void Device::SetCgi(const std::string& name, CgiHandler handler, Access access) {
  std::lock_guard<std::mutex> lock(mutex_);
  cgis_[name] = Cgi{std::move(handler), access};
}

std::vector<Request> Device::RequestLog() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A copy, so the caller can go through it while workers log further requests.
  return log_;
}

void Device::ClearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

std::vector<Request> Device::RequestsFor(std::string_view path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Request> matching;
  for (const Request& request : log_) {
    // An exact match, case included, against the path without leading slash or query.
    if (request.path == path) matching.push_back(request);
  }
  return matching;
}

// ---- Modules ------------------------------------------------------------

CgiModule::CgiModule(Family family, Installer installer) {
  std::lock_guard<std::mutex> lock(ModulesMutex());
  Modules().emplace_back(family, installer);
}

void CgiModule::InstallAll(Device& device) {
  std::vector<std::pair<Family, Installer>> modules;
  {
    std::lock_guard<std::mutex> lock(ModulesMutex());
    // Copied so that the installers run without the lock. They run in the order of registration,
    // so for the same name the later one wins.
    modules = Modules();
  }
  for (const auto& [family, installer] : modules) {
    if (family == device.GetFamily()) installer(device);
  }
}

}  // namespace emu
