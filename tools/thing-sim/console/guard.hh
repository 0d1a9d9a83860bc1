// Who may use the console: the checks every HTTP and WebSocket request
// passes before anything else sees it (the served Host, a same-origin
// Origin, the access token), as plain functions of the request's texts.
#ifndef THING_SIM_CONSOLE_GUARD_HH
#define THING_SIM_CONSOLE_GUARD_HH

#include <string>

#include "http_address.hh"

namespace thingsim {

// A new access token: 128 random bits from the kernel, as 32 hex digits;
// "" when no randomness could be had.
std::string new_token();

// A token given by the user (to keep one URL across restarts): at least 32
// characters, each a letter, a digit or one of . _ ~ - (nothing to escape in
// a URL).
bool is_acceptable_token(const std::string& token);

// True when a Host header names the served address: the address itself, or
// "localhost" when that is a loopback or the wildcard address, or any IP
// literal when it is the wildcard address; always with the served port. A host name other than
// localhost is refused, so a DNS name rebound to this machine gets nothing.
bool host_allowed(const HttpAddress& served, unsigned port, const char* host);

// True when there is no Origin (a program, not a page) or it is exactly this
// server's origin as the Host names it.
bool origin_allowed(const char* origin, const char* host);

// Compares in time independent of where the texts differ.
bool token_matches(const std::string& expected, const char* given);

// The token of "Authorization: Bearer T" (or "token T"); null when absent.
const char* token_of_authorization(const char* header);

}  // namespace thingsim

#endif
