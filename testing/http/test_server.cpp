#include "testing/http/test_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/http/http.h"
#include "base/path.h"
#include "testing/net_guard.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace testing_support {
namespace {

#ifdef _WIN32
using NativeSocket = SOCKET;
constexpr NativeSocket kBad = INVALID_SOCKET;
void CloseNative(NativeSocket s) { closesocket(s); }
void ShutdownNative(NativeSocket s) { shutdown(s, SD_BOTH); }
constexpr int kSendFlags = 0;
void StartSockets() {
  static bool once = [] {
    WSADATA d;
    return WSAStartup(MAKEWORD(2, 2), &d) == 0;
  }();
  (void)once;
}
#else
using NativeSocket = int;
constexpr NativeSocket kBad = -1;
void CloseNative(NativeSocket s) { close(s); }
void ShutdownNative(NativeSocket s) { shutdown(s, SHUT_RDWR); }
constexpr int kSendFlags = MSG_NOSIGNAL;
void StartSockets() {}
#endif

NativeSocket N(uintptr_t s) { return static_cast<NativeSocket>(s); }

// Waits up to 50 ms for s to become readable.
bool Readable(NativeSocket s) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval tv{0, 50000};
  return select(static_cast<int>(s) + 1, &set, nullptr, nullptr, &tv) > 0;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// The file below root that path names; empty when there is none.
std::filesystem::path FolderFile(const std::string& root, std::string_view path) {
  std::string_view rel = path;
  if (!rel.starts_with('/')) return {};
  rel.remove_prefix(1);
  std::filesystem::path p = base::FsPath(root);
  while (!rel.empty()) {
    size_t slash = rel.find('/');
    std::string_view seg = rel.substr(0, slash);
    if (seg.empty() || seg == "." || seg == ".." || seg.find_first_of("\\:") != std::string_view::npos) return {};
    p /= base::FsPath(seg);
    rel = slash == std::string_view::npos ? std::string_view() : rel.substr(slash + 1);
    if (slash != std::string_view::npos && rel.empty()) return {};
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) return {};
  return p;
}

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "TestServer: %s failed\n", what);
  std::abort();
}

}  // namespace

std::string ReceivedRequest::Header(std::string_view name) const {
  std::string want = Lower(name);
  for (const auto& [k, v] : headers)
    if (Lower(k) == want) return v;
  return {};
}

namespace {

sockaddr_in LoopbackAddr(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

// A TCP socket bound to 127.0.0.1:port (0: the system picks one), and the port it got;
// the port is registered with the connection guard.
NativeSocket BindLoopback(int port, int* bound) {
  StartSockets();
  NativeSocket s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == kBad) Die("socket");
  sockaddr_in addr = LoopbackAddr(port);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) Die("bind");
  socklen_t len = sizeof addr;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) Die("getsockname");
  *bound = ntohs(addr.sin_port);
  AllowConnections(*bound);
  return s;
}

void SetBlocking(NativeSocket s, bool blocking) {
#ifdef _WIN32
  u_long nb = blocking ? 0 : 1;
  ioctlsocket(s, FIONBIO, &nb);
#else
  int flags = fcntl(s, F_GETFL, 0);
  fcntl(s, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
#endif
}

// Starts a connection to 127.0.0.1:port and waits up to limit for it to open.
NativeSocket ConnectWithin(int port, Millis limit, bool* opened) {
  NativeSocket s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == kBad) Die("socket");
  SetBlocking(s, false);
  sockaddr_in addr = LoopbackAddr(port);
  (void)connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);  // in progress
  fd_set w, e;
  FD_ZERO(&w);
  FD_ZERO(&e);
  FD_SET(s, &w);
  FD_SET(s, &e);
  timeval tv{0, static_cast<long>(limit.count() * 1000)};
  *opened = select(static_cast<int>(s) + 1, nullptr, &w, &e, &tv) > 0 && FD_ISSET(s, &w);
  return s;
}

}  // namespace

TestServer::TestServer() : TestServer(0) {}

TestServer::TestServer(int port) {
  NativeSocket s = BindLoopback(port, &port_);
  if (listen(s, 128) != 0) Die("listen");
  listener_ = static_cast<Socket>(s);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TestServer::~TestServer() { Stop(); }

std::string TestServer::HostPort() const { return fmt::format("127.0.0.1:{}", port_); }
std::string TestServer::URL(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

void TestServer::Serve(const std::string& path, Reply reply) { Script(path, {std::move(reply)}); }

void TestServer::Script(const std::string& path, std::vector<Reply> replies) {
  std::lock_guard lock(mu_);
  scripts_[path] = std::move(replies);
  served_[path] = 0;
}

void TestServer::EnableProxy() {
  std::lock_guard lock(mu_);
  proxy_ = true;
}

void TestServer::ServeFolder(std::string root) {
  std::lock_guard lock(mu_);
  folder_ = std::move(root);
}

int TestServer::Requests(std::string_view path) const {
  std::lock_guard lock(mu_);
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

int TestServer::Connections() const {
  std::lock_guard lock(mu_);
  return connections_;
}

std::vector<ReceivedRequest> TestServer::Received() const {
  std::lock_guard lock(mu_);
  return received_;
}

bool TestServer::Stopped() const {
  std::lock_guard lock(mu_);
  return stopped_;
}

void TestServer::Stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    stopped_ = true;
    for (Socket s : open_) ShutdownNative(N(s));
  }
  cv_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  CloseNative(N(listener_));
  {
    std::lock_guard lock(mu_);
    threads.swap(threads_);
  }
  for (std::thread& t : threads) t.join();
}

bool TestServer::Pause(Millis d) {
  std::unique_lock lock(mu_);
  if (d == kForever) {
    cv_.wait(lock, [&] { return stopped_; });
    return false;
  }
  return !cv_.wait_for(lock, d, [&] { return stopped_; });
}

long TestServer::RecvSome(Socket s, char* buf, size_t n) {
  for (;;) {
    if (Stopped()) return 0;
    if (!Readable(N(s))) continue;
    long got = recv(N(s), buf, static_cast<int>(n), 0);
    return got > 0 ? got : 0;
  }
}

bool TestServer::SendAll(Socket s, std::string_view data) {
  while (!data.empty()) {
    if (Stopped()) return false;
    long sent = send(N(s), data.data(), static_cast<int>(data.size()), kSendFlags);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

void TestServer::AcceptLoop() {
  while (!Stopped()) {
    if (!Readable(N(listener_))) continue;
    NativeSocket c = accept(N(listener_), nullptr, nullptr);
    if (c == kBad) continue;
    // A reply goes out as head and body in separate writes; without this the body waits
    // for the client's delayed acknowledgement (about 40 ms) on every reused connection.
    int one = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    std::lock_guard lock(mu_);
    if (stopped_) {
      CloseNative(c);
      return;
    }
    ++connections_;
    auto s = static_cast<Socket>(c);
    open_.insert(s);
    threads_.emplace_back([this, s] {
      Serve(s);
      {
        std::lock_guard lock(mu_);
        open_.erase(s);
      }
      CloseNative(N(s));
    });
  }
}

void TestServer::Serve(Socket s) {
  std::string in;
  char buf[16 * 1024];
  for (;;) {
    size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
      if (in.size() > 1 << 20) return;
      long n = RecvSome(s, buf, sizeof buf);
      if (n <= 0) return;
      in.append(buf, static_cast<size_t>(n));
    }
    std::string raw_headers = in.substr(0, end + 2);
    in.erase(0, end + 4);

    ReceivedRequest req;
    size_t line_end = raw_headers.find("\r\n");
    std::string_view line = std::string_view(raw_headers).substr(0, line_end);
    size_t sp1 = line.find(' ');
    size_t sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 <= sp1) return;
    req.method = std::string(line.substr(0, sp1));
    req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    size_t pos = line_end + 2;
    while (pos < raw_headers.size()) {
      size_t e = raw_headers.find("\r\n", pos);
      std::string_view h = std::string_view(raw_headers).substr(pos, e - pos);
      pos = e + 2;
      size_t colon = h.find(':');
      if (colon == std::string_view::npos) continue;
      req.headers.emplace_back(std::string(Trim(h.substr(0, colon))), std::string(Trim(h.substr(colon + 1))));
    }
    size_t want = 0;
    if (std::string cl = req.Header("Content-Length"); !cl.empty()) want = std::strtoull(cl.c_str(), nullptr, 10);
    while (in.size() < want) {
      long n = RecvSome(s, buf, sizeof buf);
      if (n <= 0) return;
      in.append(buf, static_cast<size_t>(n));
    }
    req.body = in.substr(0, want);
    in.erase(0, want);

    std::string path = req.target;
    bool proxy;
    {
      std::lock_guard lock(mu_);
      proxy = proxy_;
    }
    if (path.starts_with("http://")) {
      req.proxied = true;
      size_t slash = path.find('/', 7);
      path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    if (size_t q = path.find('?'); q != std::string::npos) path.resize(q);
    req.path = path;

    Reply reply;
    std::string folder;
    {
      std::lock_guard lock(mu_);
      received_.push_back(req);
      ++counts_[path];
      auto it = scripts_.find(path);
      if (req.proxied && proxy_) {
        // forwarded below; the origin serves its own script
      } else if (it == scripts_.end() || it->second.empty()) {
        if (folder_.empty()) reply = Reply{.status = 404, .body = "not found"};
        else folder = folder_;
      } else {
        int& k = served_[path];
        reply = it->second[std::min<size_t>(static_cast<size_t>(k), it->second.size() - 1)];
        ++k;
      }
    }
    if (req.proxied && proxy) {
      Forward(s, req, raw_headers);
      return;
    }
    bool close = reply.close || Lower(req.Header("Connection")) == "close";
    if (!(folder.empty() ? SendReply(s, reply, close) : SendFromFolder(s, folder, path, close))) return;
  }
}

bool TestServer::SendFromFolder(Socket s, const std::string& root, std::string_view path, bool close) {
  std::filesystem::path file = FolderFile(root, path);
  if (file.empty()) return SendReply(s, Reply{.status = 404, .body = "not found"}, close);
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(file, ec);
  std::ifstream in(file, std::ios::binary);
  if (ec || !in) return SendReply(s, Reply{.status = 500, .body = "read failed"}, close);
  // In pieces, as a file server does: a whole manifest of half a million files (60 MB) in
  // one fresh buffer cost more than the client's check, which waited for it.
  if (!SendAll(s, fmt::format("HTTP/1.1 200 {}\r\nContent-Length: {}\r\n{}\r\n", Reason(200), size,
                              close ? "Connection: close\r\n" : "")))
    return false;
  std::vector<char> piece(static_cast<size_t>(std::min<uintmax_t>(size, 1 << 20)));
  for (uintmax_t left = size; left > 0;) {
    in.read(piece.data(), static_cast<std::streamsize>(std::min<uintmax_t>(left, piece.size())));
    if (in.gcount() <= 0) return false;  // cut short meanwhile: the client sees a short body
    if (!SendAll(s, std::string_view(piece.data(), static_cast<size_t>(in.gcount())))) return false;
    left -= static_cast<uintmax_t>(in.gcount());
  }
  return !close;
}

bool TestServer::SendReply(Socket s, const Reply& r, bool close) {
  if (r.stall_before_headers > Millis::zero() && !Pause(r.stall_before_headers)) return false;
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", r.status, Reason(r.status));
  for (const auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
  bool chunked = r.framing == Reply::Framing::kChunked;
  bool lying_long = false;
  if (r.framing == Reply::Framing::kLength) {
    int64_t declared = r.content_length.value_or(static_cast<int64_t>(r.body.size()));
    lying_long = declared > static_cast<int64_t>(r.body.size());
    head += fmt::format("Content-Length: {}\r\n", declared);
  } else if (chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  }
  bool closing = close || lying_long || r.framing == Reply::Framing::kClose;
  if (closing) head += "Connection: close\r\n";
  head += "\r\n";
  if (!SendAll(s, head)) return false;

  auto piece = [&](std::string_view p) {
    if (!chunked) return SendAll(s, p);
    return SendAll(s, fmt::format("{:x}\r\n", p.size())) && SendAll(s, p) && SendAll(s, "\r\n");
  };
  size_t pos = 0;
  bool stalled = false;
  while (pos < r.body.size()) {
    if (pos == r.close_after) return false;
    if (pos == r.stall_after && !stalled) {
      stalled = true;
      if (!Pause(r.stall)) return false;
    }
    size_t next = r.body.size();
    if (r.close_after > pos) next = std::min(next, r.close_after);
    if (!stalled && r.stall_after > pos) next = std::min(next, r.stall_after);
    if (r.drip > Millis::zero()) next = pos + 1;
    if (!piece(std::string_view(r.body).substr(pos, next - pos))) return false;
    pos = next;
    if (r.drip > Millis::zero() && pos < r.body.size() && !Pause(r.drip)) return false;
  }
  if (pos == r.close_after) return false;
  if (r.framing != Reply::Framing::kLength && r.hold_open > Millis::zero() && !Pause(r.hold_open)) return false;
  if (chunked && !SendAll(s, "0\r\n\r\n")) return false;
  return !closing;
}

void TestServer::Forward(Socket s, const ReceivedRequest& req, const std::string& raw_headers) {
  // Only "http://127.0.0.1:port/..." is forwarded: tests never leave the machine.
  std::string_view rest = std::string_view(req.target).substr(7);
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string origin_target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  int port = 80;
  if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    port = std::atoi(std::string(authority.substr(colon + 1)).c_str());
    authority = authority.substr(0, colon);
  }
  if (authority != "127.0.0.1" && authority != "localhost") {
    SendAll(s, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  NativeSocket o = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (o == kBad) return;
  auto os = static_cast<Socket>(o);
  {
    std::lock_guard lock(mu_);
    open_.insert(os);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(o, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string out = fmt::format("{} {} HTTP/1.1\r\n", req.method, origin_target);
    for (const auto& [k, v] : req.headers) {
      std::string lk = Lower(k);
      if (lk == "connection" || lk == "proxy-connection" || lk == "keep-alive") continue;
      out += k + ": " + v + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    out += req.body;
    if (SendAll(os, out)) {
      char buf[16 * 1024];
      for (;;) {
        long n = RecvSome(os, buf, sizeof buf);
        if (n <= 0 || !SendAll(s, std::string_view(buf, static_cast<size_t>(n)))) break;
      }
    }
  }
  {
    std::lock_guard lock(mu_);
    open_.erase(os);
  }
  CloseNative(o);
  (void)raw_headers;
}

int RefusingPort() {
  static const int port = [] {
    int bound = 0;
    (void)BindLoopback(0, &bound);  // held, never listening, for the program's life
    return bound;
  }();
  return port;
}

SilentServer::SilentServer() {
  NativeSocket s = BindLoopback(0, &port_);
  // A backlog of 0 takes one connection (Linux, and Wine on it); the queue is filled with
  // connections that open and are never accepted, until one no longer opens.
  if (listen(s, 0) != 0) Die("listen");
  listener_ = static_cast<Socket>(s);
  for (int i = 0; i < 16; ++i) {
    bool opened = false;
    NativeSocket c = ConnectWithin(port_, Millis(200), &opened);
    if (!opened) {
      CloseNative(c);
      return;
    }
    fillers_.push_back(static_cast<Socket>(c));
  }
  Die("filling a listener's queue");
}

SilentServer::~SilentServer() {
  for (Socket c : fillers_) CloseNative(N(c));
  CloseNative(N(listener_));
}

std::string SilentServer::HostPort() const { return fmt::format("127.0.0.1:{}", port_); }

bool OnWine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

std::shared_ptr<const base::http::Client> TestClient(std::chrono::milliseconds connect,
                                                     std::chrono::milliseconds header) {
  base::http::Options ho;
  ho.connect_timeout = connect;
  ho.header_timeout = header;
  ho.proxy = base::http::ProxyConfig{};
  ho.max_idle_per_host = 6;
  return std::make_shared<base::http::Client>(ho);
}

}  // namespace testing_support
