// Parsing of the console's [ADDR:]PORT.
#include "http_address.hh"

#include <arpa/inet.h>

#include "cli.hh"

namespace thingsim {
namespace {

// The address bytes are thrown away; buf only has to hold the larger form, 16 bytes for IPv6.
bool is_ip_literal(const std::string& text, bool* ipv6) {
  unsigned char buf[16];
  *ipv6 = inet_pton(AF_INET6, text.c_str(), buf) == 1;
  return *ipv6 || inet_pton(AF_INET, text.c_str(), buf) == 1;
}

}  // namespace

// The error is filled in first so that each failing return carries it; out is written only on
// success.
bool parse_http_address(const std::string& text, HttpAddress* out, std::string* error) {
  *error = "--http is [ADDR:]PORT, ADDR an IP address (default 127.0.0.1) and PORT 0 to 65535, not \"" +
           text + "\"";
  std::string ip = "127.0.0.1";
  std::string port = text;
  // Splitting at the last colon turns "[::1]:8080" into "[::1]" and "8080"; the brackets then come
  // off.
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    ip = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (ip.size() > 2 && ip.front() == '[' && ip.back() == ']') ip = ip.substr(1, ip.size() - 2);
    if (ip == "localhost") ip = "127.0.0.1";
  }
  int n = 0;
  bool ipv6 = false;
  // Signs are refused separately because "-0" has the value 0, which the range check would accept.
  if (!parse_int32(port, &n) || n < 0 || n > 65535 || port[0] == '-' || port[0] == '+' ||
      !is_ip_literal(ip, &ipv6))
    return false;
  // An IPv6 address needs its brackets, so that the last colon is the port's.
  if (ipv6 && text[0] != '[') return false;
  out->ip = ip;
  out->port = static_cast<unsigned>(n);
  out->ipv6 = ipv6;
  error->clear();
  return true;
}

}  // namespace thingsim
