// The seam between base::http::Client and the platform transports (WinHTTP, libcurl).
//
// A transport does one exchange at a time per call and knows nothing of the client's
// time limits except the connection set-up time-out: the client watches the header,
// idle and whole-request limits itself and, when one runs out, cancels the context it
// gave the transport. So the one thing every transport must do well is stop promptly
// (a fraction of a second) when that context is done, from any blocking step; the
// error it then returns is replaced by the client's own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/http/http.h"
#include "base/http/url.h"

namespace base::http::internal {

// The response head as the transport read it.
struct Head {
  int status = 0;
  Headers headers;
};

// The body side of one exchange. Destroying it releases the connection: back into the
// pool when the body was read to its end, closed otherwise.
class Exchange {
 public:
  virtual ~Exchange() = default;
  // Up to n bytes; 0 at the end. A body that ends before its declared length fails with
  // ErrUnexpectedEOF.
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
};

struct Started {
  Head head;
  std::unique_ptr<Exchange> body;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Sends request (its URL already parsed as url) and waits for the final response
  // head. The context stays in force for the body reads of the returned exchange.
  // user_agent is what to send when the request carries no User-Agent of its own.
  virtual Result<Started> RoundTrip(const Context& ctx, const Request& request, const URL& url,
                                    const std::string& user_agent) = 0;
};

std::shared_ptr<Transport> NewPlatformTransport(const Options& options, const ProxyConfig& proxy);

// Helpers shared by the transports.

// Parses "Name: value" lines (CRLF or LF separated) after the status line; a line that
// starts with "HTTP/" starts a new head. Returns false for a malformed status line.
bool ParseHead(std::string_view raw, Head* head);
// A network failure of the transport: "text", carrying code and kind.
Error NetError(std::string text, int64_t code, ErrorKind kind = ErrorKind::kNetworkOp);
// A failure node of this kind that wraps cause: "text: cause".
Error KindWrap(std::string text, ErrorKind kind, const Error& cause, std::optional<int64_t> code = {});
// The failure for a response head over kMaxResponseHead: wraps ErrHeadTooLarge, a network
// failure carrying the transport's code.
Error HeadTooLarge(int64_t code);
// The declared length, when the head has a valid one.
std::optional<int64_t> ContentLength(const Headers& headers);

}  // namespace base::http::internal
