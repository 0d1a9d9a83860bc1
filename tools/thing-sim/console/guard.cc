// The console's checks of Host, Origin and the access token.
#include "guard.hh"

#include <fcntl.h>
#include <glib.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace thingsim {
namespace {

// Decides from a request's Host, Origin and token texts whether it may go on, and makes or vets
// the token itself. host_allowed splits the Host and compares it with the served address;
// origin_allowed then relies on that same Host, so it means something only once the Host has
// passed. token_of_authorization finds the token in a header and token_matches compares it. No
// state is kept between calls.
bool is_loopback(const HttpAddress& a) {
  return a.ipv6 ? a.ip == "::1" : a.ip.rfind("127.", 0) == 0;
}

bool is_wildcard(const HttpAddress& a) { return a.ip == "0.0.0.0" || a.ip == "::"; }

// Splits "name:port" or "[v6]:port"; false when there is no port.
bool split_host(const std::string& host, std::string* name, std::string* port) {
  const std::size_t colon = host.rfind(':');
  // "[::1]" has colons but no port, which the closing bracket gives away; an empty host stops at
  // npos, before back() is called.
  if (colon == std::string::npos || colon == 0 || host.back() == ']') return false;
  *name = host.substr(0, colon);
  *port = host.substr(colon + 1);
  return !port->empty();
}

// The port 1 only completes the text for the parser; the parsed address is not used.
bool is_bracketed_or_v4_literal(const std::string& name) {
  HttpAddress parsed;
  std::string error;
  return parse_http_address(name + ":1", &parsed, &error);
}

}  // namespace

std::string new_token() {
  unsigned char bytes[16];
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  // A short read counts as failure, so a token never holds unset bytes.
  bool ok = fd >= 0 && read(fd, bytes, sizeof(bytes)) == static_cast<ssize_t>(sizeof(bytes));
  if (fd >= 0) close(fd);
  if (!ok) return "";
  std::string hex;
  // Two hex digits and the terminating NUL.
  char two[3];
  for (unsigned char b : bytes) {
    std::snprintf(two, sizeof(two), "%02x", b);
    hex += two;
  }
  return hex;
}

bool is_acceptable_token(const std::string& token) {
  if (token.size() < 32) return false;
  for (char c : token)
    if (!g_ascii_isalnum(c) && c != '.' && c != '_' && c != '~' && c != '-') return false;
  return true;
}

bool host_allowed(const HttpAddress& served, unsigned port, const char* host) {
  std::string name, port_text;
  if (!host || !split_host(host, &name, &port_text) || port_text != std::to_string(port)) return false;
  if (name == served.url_host()) return true;
  // localhost names loopback, which the wildcard address serves too.
  if ((is_loopback(served) || is_wildcard(served)) && g_ascii_strcasecmp(name.c_str(), "localhost") == 0)
    return true;
  return is_wildcard(served) && is_bracketed_or_v4_literal(name);
}

bool origin_allowed(const char* origin, const char* host) {
  if (!origin) return true;
  return host && std::string(origin) == std::string("http://") + host;
}

bool token_matches(const std::string& expected, const char* given) {
  // An empty expected token matches nothing, not even an empty given one; equal lengths keep the
  // loop within both texts.
  if (!given || expected.empty() || std::strlen(given) != expected.size()) return false;
  // Collects the differing bits of every position without stopping early: 'a' against 'b' leaves
  // 3, and later equal characters cannot clear it.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); i++)
    diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
  return diff == 0;
}

// The result points into header and lives no longer than it. The scheme's case is ignored: "bearer
// abc" gives "abc".
const char* token_of_authorization(const char* header) {
  if (!header) return nullptr;
  for (const char* scheme : {"Bearer ", "token "})
    if (strncasecmp(header, scheme, std::strlen(scheme)) == 0) return header + std::strlen(scheme);
  return nullptr;
}

}  // namespace thingsim
