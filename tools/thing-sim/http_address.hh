// The address of `serve --http [ADDR:]PORT`, parsed the same way whether or
// not this build has the console.
#ifndef THING_SIM_HTTP_ADDRESS_HH
#define THING_SIM_HTTP_ADDRESS_HH

#include <string>

namespace thingsim {

struct HttpAddress {
  std::string ip;     // an IP literal, "127.0.0.1" unless one was given
  unsigned port = 0;  // 0: any free port
  bool ipv6 = false;
  // The host part of a URL or Host header: "127.0.0.1", "[::1]".
  std::string url_host() const { return ipv6 ? "[" + ip + "]" : ip; }
};

// What `serve --http` was given: where, the token (from the environment;
// "" for a new one), and how long an HTTP connection may stay idle or take
// to send a request's headers and body before it is closed.
struct ConsoleOptions {
  HttpAddress at;
  std::string token;
  double idle_timeout_s = 30;
  double request_timeout_s = 10;
};

// Parses PORT, ADDR:PORT or [IPV6]:PORT; "localhost" stands for 127.0.0.1.
// False with the reason when the text is none of these.
bool parse_http_address(const std::string& text, HttpAddress* out, std::string* error);

}  // namespace thingsim

#endif
