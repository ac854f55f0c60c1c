// An in-process HTTP/1.1 server on 127.0.0.1 for tests of the HTTP client and of
// everything built on it (update engine, feed, crash reports).
//
// Each path gets a script of replies; a reply can misbehave in the ways real servers and
// networks do: any status and headers, a declared length that is right, too long, too
// short or absent (then the body is close-delimited or chunked), a connection dropped
// after k body bytes, a stall before the headers, in the middle of the body or before the
// end of a body without length, one byte every t. The server counts requests per path and accepted connections, records every
// request with its headers and body, keeps connections alive unless told otherwise, and
// can act as a forward proxy for plain http (absolute-form request lines) to other
// servers on 127.0.0.1.
//
//   TestServer server;
//   server.Serve("/a", {.body = "hello"});
//   server.Script("/flaky", {{.status = 503}, {.body = "ok"}});   // 503 once, then 200
//   ... client.Do(ctx, {.url = server.URL("/a")}) ...
//   EXPECT_EQ(server.Requests("/a"), 1);
//
// ServeFolder makes it a plain static file server as well: a path without a script is
// answered with the file of that name below the folder (404 when there is none), so a
// release written by the release builder can be served as the update server would.
//
// Every stall and drip ends when the server stops (Stop or the destructor), so a test
// never hangs on it. All methods are safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace base::http {
class Client;
}

namespace testing_support {

using Millis = std::chrono::milliseconds;
// "Until the server stops."
inline constexpr Millis kForever = Millis::max();
inline constexpr size_t kNever = std::numeric_limits<size_t>::max();

struct Reply {
  enum class Framing {
    kLength,   // Content-Length: the body's size, or content_length when set
    kClose,    // no length; the body ends when the server closes the connection
    kChunked,  // Transfer-Encoding: chunked
  };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. {"Location", "/b"}
  std::string body;
  Framing framing = Framing::kLength;
  // A declared length that differs from the body (kLength only). Longer than the body:
  // the connection is closed after the body. Shorter: the extra bytes are sent anyway.
  std::optional<int64_t> content_length;
  Millis stall_before_headers{0};
  size_t stall_after = kNever;  // stall this long after that many body bytes
  Millis stall{0};
  size_t close_after = kNever;  // drop the connection after that many body bytes
  Millis drip{0};               // send the body one byte at a time, this far apart
  // No declared length (kClose, kChunked): after the last body byte, wait this long before
  // ending the body (closing, or sending the last chunk), as a server that keeps the
  // connection open does.
  Millis hold_open{0};
  bool close = false;           // "Connection: close", and close after the reply
};

struct ReceivedRequest {
  std::string method;
  std::string target;  // as on the request line (absolute-form when proxied)
  std::string path;    // the path of the target, without query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool proxied = false;  // arrived in absolute form and was forwarded

  // The first header of this name (letter case ignored), or empty.
  std::string Header(std::string_view name) const;
};

class TestServer {
 public:
  // Listens on 127.0.0.1 at a port the system picks, and registers it with the connection
  // guard (testing/net_guard.h). Aborts the test program when no socket can be opened.
  TestServer();
  // The same at a given port (0: the system picks one).
  explicit TestServer(int port);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:port"
  std::string HostPort() const;
  // "http://127.0.0.1:port" + path
  std::string URL(std::string_view path) const;

  // Every request for path gets this reply.
  void Serve(const std::string& path, Reply reply);
  // Requests for path get these replies in order; the last one repeats.
  void Script(const std::string& path, std::vector<Reply> replies);
  // Absolute-form requests ("GET http://127.0.0.1:port/x HTTP/1.1") are forwarded to that
  // port on 127.0.0.1 instead of being served here. Other hosts get 502.
  void EnableProxy();
  // Paths without a script get the file below root (native path, UTF-8) named by the
  // request path; 404 when it is missing or the path has an empty, "." or ".." segment.
  void ServeFolder(std::string root);

  // Requests seen for path (query ignored); proxied requests count under their path too.
  int Requests(std::string_view path) const;
  int Connections() const;
  std::vector<ReceivedRequest> Received() const;

  // Closes the listener and every connection; ends stalls and drips. Idempotent.
  void Stop();

 private:
  using Socket = uintptr_t;
  void AcceptLoop();
  void Serve(Socket s);
  bool SendReply(Socket s, const Reply& r, bool close);
  // The file of the served folder at path (or 404), read and sent in pieces.
  bool SendFromFolder(Socket s, const std::string& root, std::string_view path, bool close);
  void Forward(Socket s, const ReceivedRequest& req, const std::string& raw_headers);
  // Waits d, or less when the server stops; false when it stopped.
  bool Pause(Millis d);
  bool Stopped() const;
  // Reads into buf what has arrived (at least one byte); 0 on close or stop.
  long RecvSome(Socket s, char* buf, size_t n);
  bool SendAll(Socket s, std::string_view data);

  Socket listener_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;
  bool proxy_ = false;
  std::string folder_;
  std::map<std::string, std::vector<Reply>, std::less<>> scripts_;
  std::map<std::string, int, std::less<>> served_;  // per path: replies handed out
  std::map<std::string, int, std::less<>> counts_;
  int connections_ = 0;
  std::vector<ReceivedRequest> received_;
  std::set<Socket> open_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// A loopback port where every connection is refused at once: bound for the program's life
// and never listening, so no other program can listen there meanwhile. For a test that
// wants an address where nothing answers ("unreachable"). Registered with the connection
// guard, as every TestServer's port is.
int RefusingPort();

// A loopback listener that never answers: its queue of connections is full and never
// accepted, so a new connection neither opens nor fails until the caller gives up, as with
// a host that drops every packet.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:port"
  std::string HostPort() const;

 private:
  using Socket = uintptr_t;
  Socket listener_;
  std::vector<Socket> fillers_;
  int port_ = 0;
};

// True when the test runs under Wine, whose WinHTTP differs from Windows' in ways some
// tests must allow for.
bool OnWine();

// An HTTP client for talking to a TestServer: no proxy from the environment (the tests
// must reach 127.0.0.1 directly), short limits for the connection and the reply head, and
// as many idle connections per host as the engine's own client keeps for four workers.
std::shared_ptr<const base::http::Client> TestClient(std::chrono::milliseconds connect = std::chrono::seconds(2),
                                                     std::chrono::milliseconds header = std::chrono::seconds(5));

}  // namespace testing_support
