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

// Parses PORT, ADDR:PORT or [IPV6]:PORT; "localhost" stands for 127.0.0.1.
// False with the reason when the text is none of these.
bool parse_http_address(const std::string& text, HttpAddress* out, std::string* error);

}  // namespace thingsim

#endif
