// test_server_cmd: serves a folder over HTTP on 127.0.0.1 until it is killed.
//
//   test_server_cmd --root DIR [--port N]      prints "http://127.0.0.1:N/"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "testing/http/test_server.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: test_server_cmd --root DIR [--port N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  long port = 0;
  // Flags and values come in pairs, hence the step of two; a flag repeated later overrides the
  // earlier one.
  for (int i = 1; i < argc; i += 2) {
    std::string_view flag = argv[i];
    if (i + 1 >= argc) return Usage();
    if (flag == "--root") {
      root = argv[i + 1];
    } else if (flag == "--port") {
      char* end = nullptr;
      port = std::strtol(argv[i + 1], &end, 10);
      // strtol stops at the first character it cannot use, so "80x" leaves end on the x. An empty
      // value leaves end on the terminator and would pass as 0, hence its own test.
      if (*argv[i + 1] == '\0' || *end != '\0' || port < 0 || port > 65535) return Usage();
    } else {
      return Usage();
    }
  }
  if (root.empty()) return Usage();
  testing_support::TestServer server(static_cast<int>(port));
  server.ServeFolder(root);
  std::printf("%s\n", server.URL("/").c_str());
  // Output to a pipe is held in a buffer, and the loop below never ends, so without the flush a
  // parent process would not see the URL.
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
