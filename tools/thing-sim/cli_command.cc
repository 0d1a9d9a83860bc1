// The control command each subcommand sends to `serve`, built from its
// arguments, and the parsers of option values.
#include <glib.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli.hh"
#include "methods.hh"
#include "orvane_config.h"
#include "rpc-port-service.hh"

namespace thingsim {
namespace {

// At most one of these may be given; request_body counts how many are present. A new way to pass a
// body has to be added here as well as in the lookups there.
const char* const kBodyOptions[] = {"--body", "--raw-body", "--body-file", "--raw-body-file"};

// Reads FILE, or standard input for "-"; false with the reason in words.
bool read_file(const std::string& path, std::string* out, std::string* error) {
  // The name "-" selects standard input, so a file really called that has to be written with a
  // directory, as in ./-.
  std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  char chunk[65536];
  std::size_t n;
  // Reading stops soon after the text passes the frame limit, so an endless input cannot fill
  // memory. What is then left in *out is larger than kMaxFrameSize by at most one chunk, and
  // request_body uses that size to refuse it.
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0 && out->size() <= rpcport::kMaxFrameSize)
    out->append(chunk, n);
  // The error flag belongs to the stream, so it is read before fclose. Standard input is left open
  // because this function did not open it.
  bool failed = std::ferror(f) != 0;
  if (f != stdin) std::fclose(f);
  if (failed) *error = "cannot read " + path;
  return !failed;
}

// True when text is one JSON value with nothing after it.
bool is_whole_json(const std::string& text) {
  // The last argument makes cJSON refuse trailing text: {"on":true} passes, {"on":true} x does
  // not. Parsing works on c_str() and ends at the first NUL, which is why request_body rules out
  // NUL bytes before calling this.
  Json parsed(cJSON_ParseWithOpts(text.c_str(), nullptr, true));
  return parsed != nullptr;
}

// The body of `request` from whichever option gave it; false with a reason.
bool request_body(const Invocation& inv, std::string* body, std::string* error) {
  // Success is judged by error->empty() at the end, so the caller must pass an empty error string.
  // The same holds for request_type and seconds_option.
  int given = 0;
  for (const char* opt : kBodyOptions) given += inv.has(opt) ? 1 : 0;
  if (given > 1) {
    *error = "give at most one of --body, --raw-body, --body-file and --raw-body-file";
    return false;
  }
  // No more than one option is present from here on, so each nested lookup ends at the one that
  // was given. With none of the four, the body is {}.
  const std::string file = inv.get("--body-file", inv.get("--raw-body-file"));
  if (file.empty())
    *body = inv.get("--body", inv.get("--raw-body", "{}"));
  else if (!read_file(file, body, error))
    return false;
  // The order matters: size first, which also catches a file cut short by read_file, then NUL
  // bytes, then the JSON check. That last check runs only for --body and --body-file.
  if (body->size() > rpcport::kMaxFrameSize) {
    *error = "the body is more than 4 MiB, the largest frame a request event may fill";
  } else if (body->find('\0') != std::string::npos) {
    *error = "the body holds a NUL byte; a body is text";
  } else if ((inv.has("--body") || inv.has("--body-file")) && !is_whole_json(*body)) {
    *error = std::string(inv.has("--body") ? "--body" : "--body-file") +
             " is not JSON (the --raw- options send any text)";
  }
  return error->empty();
}

bool request_type(const Invocation& inv, int* type, std::string* error) {
  // Equal answers mean that both options or neither were given, and one message covers both
  // mistakes. After this test exactly one is present, so *type is set by one parser only.
  if (inv.has("--type") == inv.has("--raw-type"))
    *error = "give one of --type or --raw-type";
  else if (inv.has("--type") && !parse_request_type(inv.get("--type"), type))
    *error = "--type is get, put, post, delete or 0 to 3, not \"" + inv.get("--type") + "\"";
  else if (inv.has("--raw-type") && !parse_int32(inv.get("--raw-type"), type))
    *error = "--raw-type is a 32-bit integer, not \"" + inv.get("--raw-type") + "\"";
  return error->empty();
}

// Without --timeout, *seconds keeps the default the caller put there, 5.0 in both request_command
// and wait_command.
bool seconds_option(const Invocation& inv, double* seconds, std::string* error) {
  if (inv.has("--timeout") && !parse_seconds(inv.get("--timeout"), seconds))
    *error = "--timeout is a number of seconds from 0 to 86400, not \"" + inv.get("--timeout") + "\"";
  return error->empty();
}

// --app N into the command, when given; false with the reason when N is not a number.
bool app_option(const Invocation& inv, cJSON* cmd, std::string* error) {
  // Without --app the command gets no "app" field, which the service reads as 0, meaning no
  // particular application. That is why 0 and negative numbers are refused here.
  int app = 0;
  if (!inv.has("--app")) return true;
  if (!parse_int32(inv.get("--app"), &app) || app < 1) {
    *error = "--app is an application's number as status shows it, not \"" + inv.get("--app") + "\"";
    return false;
  }
  cJSON_AddNumberToObject(cmd, "app", app);
  return true;
}

// events: --follow, --new, --text and the --kind and --app filters.
Json events_command(const Invocation& inv, std::string* error) {
  Json cmd = new_object();
  cJSON_AddStringToObject(cmd.get(), "cmd", "events");
  if (inv.has("--new") && !inv.has("--follow"))
    *error = "--new needs --follow (without it there is nothing to print)";
  else if (inv.has("--kind") && !is_event_kind(inv.get("--kind")))
    *error = "unknown event kind \"" + inv.get("--kind") + "\" (connect, response, notify, ...)";
  // A null result goes with a reason in *error; the partly built command is freed when cmd goes
  // out of scope.
  if (!error->empty() || !app_option(inv, cmd.get(), error)) return nullptr;
  cJSON_AddBoolToObject(cmd.get(), "follow", inv.has("--follow"));
  cJSON_AddBoolToObject(cmd.get(), "new", inv.has("--new"));
  cJSON_AddBoolToObject(cmd.get(), "text", inv.has("--text"));
  // The field is left out when there is no filter; an empty kind on the service side lets events
  // of every kind through.
  if (inv.has("--kind")) cJSON_AddStringToObject(cmd.get(), "kind", inv.get("--kind").c_str());
  return cmd;
}

// The body travels in base64, so the command line stays one short line for
// any text up to the frame limit.
Json request_command(const Invocation& inv, std::string* error) {
  int type = 0;
  double timeout = 5.0;
  std::string body;
  // Type and URI are checked before the body, so a mistake in either is reported without opening a
  // file or waiting on standard input.
  if (!request_type(inv, &type, error)) return nullptr;
  if (!inv.has("--uri")) {
    *error = "give the resource with --uri";
    return nullptr;
  }
  if (!request_body(inv, &body, error) || !seconds_option(inv, &timeout, error)) return nullptr;
  Json cmd = new_object();
  cJSON_AddStringToObject(cmd.get(), "cmd", "request");
  cJSON_AddNumberToObject(cmd.get(), "type", type);
  cJSON_AddStringToObject(cmd.get(), "uri", inv.get("--uri").c_str());
  // Base64 turns every 3 bytes into 4 plain ASCII characters, so {} becomes e30= and needs no JSON
  // escaping whatever the body holds.
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(body.data()), body.size());
  cJSON_AddStringToObject(cmd.get(), "body_base64", encoded);
  // cJSON keeps its own copy of the string, and the encoded text was allocated by GLib, so it is
  // released with g_free.
  g_free(encoded);
  cJSON_AddNumberToObject(cmd.get(), "timeout", timeout);
  // The command is moved out explicitly because a conditional expression is not a plain return of
  // a local variable.
  return app_option(inv, cmd.get(), error) ? std::move(cmd) : nullptr;
}

// "true"/"false" or "on"/"off" as a bool.
bool parse_switch(const std::string& text, const char* yes, const char* no, bool* out) {
  // The match is exact and case-sensitive: "True" or "1" is refused. *out is left alone on
  // failure.
  if (text == yes) *out = true;
  else if (text == no) *out = false;
  else return false;
  return true;
}

// Reads args[0] without testing the count; the table's min_args of 1 for wait is what this relies
// on.
Json wait_command(const Invocation& inv, std::string* error) {
  int count = 1;
  double timeout = 5.0;
  if (!is_event_kind(inv.args[0]))
    *error = "unknown event kind \"" + inv.args[0] + "\" (connect, response, notify, ...)";
  else if (inv.has("--count") && (!parse_int32(inv.get("--count"), &count) || count < 1))
    *error = "--count is a whole number of at least 1, not \"" + inv.get("--count") + "\"";
  if (!error->empty() || !seconds_option(inv, &timeout, error)) return nullptr;
  Json cmd = new_object();
  cJSON_AddStringToObject(cmd.get(), "cmd", "wait");
  cJSON_AddStringToObject(cmd.get(), "kind", inv.args[0].c_str());
  cJSON_AddNumberToObject(cmd.get(), "count", count);
  cJSON_AddNumberToObject(cmd.get(), "timeout", timeout);
  cJSON_AddBoolToObject(cmd.get(), "text", inv.has("--text"));
  return cmd;
}

// Needs both positional arguments, which the table demands with 2 and 2. A name that
// method_by_name finds can still be refused: the method with id 2 gets the same message as a name
// that does not exist.
Json fail_command(const Invocation& inv, std::string* error) {
  const MethodInfo* m = method_by_name(inv.args[0]);
  int code = 0;
  if (!m || m->id == 2)
    *error = "unknown method \"" + inv.args[0] + "\" (send_response, send_notify, ...; see --help)";
  else if (!parse_int32(inv.args[1], &code))
    *error = "the code is a 32-bit integer, not \"" + inv.args[1] + "\"";
  if (!error->empty()) return nullptr;
  Json cmd = new_object();
  cJSON_AddStringToObject(cmd.get(), "cmd", "fail");
  // The name from the method table is sent, not the text as typed, so a method given by its event
  // kind reaches the service under its method name.
  cJSON_AddStringToObject(cmd.get(), "method", m->method);
  cJSON_AddNumberToObject(cmd.get(), "code", code);
  return cmd;
}

Json uris_command(const Invocation& inv, std::string* error) {
  // The two sides are equal in just the two wrong cases. No URIs and no --clear gives true ==
  // true; URIs together with --clear gives false == false.
  if (inv.args.empty() == !inv.has("--clear")) {
    *error = inv.args.empty() ? "give the URIs, or --clear for an empty list"
                              : "give the URIs or --clear, not both";
    return nullptr;
  }
  Json cmd = new_object();
  cJSON_AddStringToObject(cmd.get(), "cmd", "uris");
  add_item(cmd.get(), "uris", string_array(inv.args));
  return cmd;
}

// registration, update-ready, status and disconnect.
Json simple_command(const Invocation& inv, std::string* error) {
  const std::string& name = inv.command;
  Json cmd = new_object();
  cJSON_AddStringToObject(cmd.get(), "cmd", name.c_str());
  bool on = false;
  if (name == "registration") {
    if (!parse_switch(inv.args[0], "true", "false", &on))
      *error = "the status is true or false, not \"" + inv.args[0] + "\"";
    cJSON_AddBoolToObject(cmd.get(), "status", on);
  } else if (name == "update-ready") {
    if (!parse_switch(inv.args[0], "on", "off", &on))
      *error = "update-ready is on or off, not \"" + inv.args[0] + "\"";
    cJSON_AddBoolToObject(cmd.get(), "on", on);
  } else if (name == "disconnect") {
    // The result can be ignored because app_option puts its reason in *error, which the return
    // below tests.
    app_option(inv, cmd.get(), error);
  }
  return error->empty() ? std::move(cmd) : nullptr;
}

}  // namespace

// Returns null with the reason in *error, which must be empty on entry. A name without a line of
// its own goes to simple_command, so a new subcommand that has options or several arguments needs
// a branch here.
Json build_command(const Invocation& inv, std::string* error) {
  const std::string& name = inv.command;
  if (name == "request") return request_command(inv, error);
  if (name == "wait") return wait_command(inv, error);
  if (name == "fail") return fail_command(inv, error);
  if (name == "uris") return uris_command(inv, error);
  if (name == "events") return events_command(inv, error);
  return simple_command(inv, error);
}

// The directory decides where the socket is looked for, so a client reaches a simulator only when
// both resolve to the same one.
std::string runtime_dir_of(const Invocation& inv) {
  return inv.has("--runtime-dir") ? inv.get("--runtime-dir") : rpcport::runtime_dir();
}

std::string app_id_of(const Invocation& inv) {
  return inv.get("--app-id", ORVANE_THING_SERVICE_APP_ID);
}

bool parse_int32(const std::string& text, int* out) {
  if (text.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an older value would look
  // like a failure.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  // The value is parsed in a wider type and then compared, so 2147483648 is refused instead of
  // wrapping to a negative number. Text such as "12x" stops at the x and fails the end test.
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

bool parse_seconds(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // This GLib parser takes a point as the decimal sign in every locale, so 0.5 works where the C
  // library would expect a comma.
  double v = g_ascii_strtod(text.c_str(), &end);
  // NaN is false in both range comparisons, so only the isfinite test catches it.
  if (*end != '\0' || !std::isfinite(v) || v < 0 || v > 86400) return false;
  *out = v;
  return true;
}

bool parse_count(const std::string& text, std::size_t* out) {
  // The first character must be a digit because the GLib parser would otherwise accept leading
  // spaces and a sign, and turn -1 into a huge number.
  if (text.empty() || !g_ascii_isdigit(text[0])) return false;
  char* end = nullptr;
  const guint64 v = g_ascii_strtoull(text.c_str(), &end, 10);
  unsigned shift = 0;
  if (*end == 'K' || *end == 'k') shift = 10, end++;
  else if (*end == 'M') shift = 20, end++;
  else if (*end == 'G') shift = 30, end++;
  // The cap is the largest value that can be shifted by 30 without losing bits, and it applies
  // with any suffix or none. An overflowing number comes back as G_MAXUINT64 and fails here too.
  // 256M gives 256 << 20 = 268435456.
  if (*end != '\0' || v < 1 || v > (G_MAXUINT64 >> 30)) return false;
  *out = static_cast<std::size_t>(v << shift);
  return true;
}

// An absent option counts as success and leaves *out at the caller's default. The name is passed
// with its dashes, since it is used for the lookup and in the message.
bool parse_count_option(const Invocation& inv, const std::string& name, std::size_t* out,
                        std::string* error) {
  if (!inv.has(name) || parse_count(inv.get(name), out)) return true;
  *error = name + " is a whole number from 1 (K, M or G may follow), not \"" + inv.get(name) + "\"";
  return false;
}

// The position in kNames is the number sent, so the order must not change. "PUT" and "1" both give
// 1; "01" is refused because digits are compared as text.
bool parse_request_type(const std::string& text, int* out) {
  static const char* const kNames[] = {"get", "put", "post", "delete"};
  for (int i = 0; i < 4; i++) {
    if (g_ascii_strcasecmp(text.c_str(), kNames[i]) == 0 || text == std::to_string(i)) {
      *out = i;
      return true;
    }
  }
  return false;
}

std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  // The test includes text.size() so that the last item, which has no comma after it, is handled;
  // start then moves past the end and the loop stops. Empty items are skipped: "a,,b," gives a and
  // b, and an empty text gives an empty list.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) items.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

}  // namespace thingsim
