#include "cli.hh"

#include <glib.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "methods.hh"
#include "orvane_config.h"
#include "rpc-port-service.hh"

namespace thingsim {
namespace {

struct CommandSpec {
  const char* name;
  const char* value_options;  // space-separated, each takes a value
  const char* flag_options;   // space-separated, no value
  int min_args;
  int max_args;  // -1: any number
};

// Every subcommand also takes --app-id and --runtime-dir.
const CommandSpec kCommands[] = {
    {"serve", "--packages-dir --uris", "--update-ready --reject", 0, 0},
    {"request", "--type --raw-type --uri --body --raw-body --timeout", "", 0, 0},
    {"registration", "", "", 1, 1},
    {"uris", "", "", 0, -1},
    {"update-ready", "", "", 1, 1},
    {"fail", "", "", 2, 2},
    {"events", "", "--follow --text", 0, 0},
    {"wait", "--count --timeout", "--text", 1, 1},
    {"status", "", "", 0, 0},
    {"disconnect", "", "", 0, 0},
};

const CommandSpec* find_command(const std::string& name) {
  for (const CommandSpec& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

bool in_list(const char* list, const std::string& word) {
  std::string padded = std::string(" ") + list + " ";
  return padded.find(" " + word + " ") != std::string::npos;
}

bool takes_value(const CommandSpec& c, const std::string& opt) {
  return opt == "--app-id" || opt == "--runtime-dir" || in_list(c.value_options, opt);
}

// One option; advances *i past its value.
bool take_option(const CommandSpec& c, int argc, char** argv, int* i, Invocation* out,
                 std::string* error) {
  std::string arg = argv[*i];
  std::string value;
  bool inline_value = false;
  std::size_t eq = arg.find('=');
  if (eq != std::string::npos) {
    value = arg.substr(eq + 1);
    arg = arg.substr(0, eq);
    inline_value = true;
  }
  if (takes_value(c, arg)) {
    if (!inline_value) {
      if (*i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      value = argv[++*i];
    }
  } else if (!in_list(c.flag_options, arg) || inline_value) {
    *error = "unknown option " + std::string(argv[*i]) + " for " + c.name;
    return false;
  }
  out->options[arg] = value;
  return true;
}

// Command of `request`: type, uri, body, timeout.
Json request_command(const Invocation& inv, std::string* error) {
  int type = 0;
  if (inv.has("--type") == inv.has("--raw-type")) {
    *error = "request needs one of --type or --raw-type";
  } else if (inv.has("--type") && !parse_request_type(inv.get("--type"), &type)) {
    *error = "--type is get, put, post, delete or 0 to 3, not \"" + inv.get("--type") + "\"";
  } else if (inv.has("--raw-type") && !parse_int32(inv.get("--raw-type"), &type)) {
    *error = "--raw-type is a 32-bit integer";
  } else if (!inv.has("--uri")) {
    *error = "request needs --uri";
  } else if (inv.has("--body") && inv.has("--raw-body")) {
    *error = "give --body or --raw-body, not both";
  } else if (inv.has("--body") && !parse(inv.get("--body"))) {
    *error = "--body is not JSON (use --raw-body to send it anyway)";
  }
  double timeout = 5.0;
  if (error->empty() && inv.has("--timeout") && !parse_seconds(inv.get("--timeout"), &timeout))
    *error = "--timeout is a number of seconds";
  if (!error->empty()) return nullptr;
  Json cmd = new_object();
  cJSON_AddStringToObject(cmd.get(), "cmd", "request");
  cJSON_AddNumberToObject(cmd.get(), "type", type);
  cJSON_AddStringToObject(cmd.get(), "uri", inv.get("--uri").c_str());
  std::string body = inv.has("--raw-body") ? inv.get("--raw-body") : inv.get("--body", "{}");
  cJSON_AddStringToObject(cmd.get(), "body", body.c_str());
  cJSON_AddNumberToObject(cmd.get(), "timeout", timeout);
  cJSON_AddBoolToObject(cmd.get(), "text", inv.has("--text"));
  return cmd;
}

// "true"/"false" or "on"/"off" as a bool.
bool parse_switch(const std::string& text, const char* yes, const char* no, bool* out) {
  if (text == yes) *out = true;
  else if (text == no) *out = false;
  else return false;
  return true;
}

Json wait_command(const Invocation& inv, std::string* error) {
  int count = 1;
  double timeout = 5.0;
  if (!is_event_kind(inv.args[0]))
    *error = "unknown event kind \"" + inv.args[0] + "\"";
  else if (inv.has("--count") && (!parse_int32(inv.get("--count"), &count) || count < 1))
    *error = "--count is a whole number of at least 1";
  else if (inv.has("--timeout") && !parse_seconds(inv.get("--timeout"), &timeout))
    *error = "--timeout is a number of seconds";
  if (!error->empty()) return nullptr;
  Json cmd = new_object();
  cJSON_AddStringToObject(cmd.get(), "cmd", "wait");
  cJSON_AddStringToObject(cmd.get(), "kind", inv.args[0].c_str());
  cJSON_AddNumberToObject(cmd.get(), "count", count);
  cJSON_AddNumberToObject(cmd.get(), "timeout", timeout);
  return cmd;
}

Json fail_command(const Invocation& inv, std::string* error) {
  const MethodInfo* m = method_by_name(inv.args[0]);
  int code = 0;
  if (!m || m->id == 2)
    *error = "unknown method \"" + inv.args[0] + "\" (send_response, send_notify, ...)";
  else if (!parse_int32(inv.args[1], &code))
    *error = "the code is a 32-bit integer";
  if (!error->empty()) return nullptr;
  Json cmd = new_object();
  cJSON_AddStringToObject(cmd.get(), "cmd", "fail");
  cJSON_AddStringToObject(cmd.get(), "method", m->method);
  cJSON_AddNumberToObject(cmd.get(), "code", code);
  return cmd;
}

}  // namespace

std::string Invocation::get(const std::string& opt, const std::string& fallback) const {
  auto it = options.find(opt);
  return it == options.end() ? fallback : it->second;
}

const char* usage_text() {
  return "usage: orvane-thing-sim COMMAND [OPTIONS]\n"
         "  serve [--update-ready] [--reject] [--uris URI,...] [--packages-dir DIR]\n"
         "  request (--type get|put|post|delete|0-3 | --raw-type N) --uri URI\n"
         "          [--body JSON | --raw-body TEXT] [--timeout SECONDS]\n"
         "  registration true|false\n"
         "  uris [URI...]\n"
         "  update-ready on|off\n"
         "  fail METHOD CODE          (0 clears)\n"
         "  events [--follow] [--text]\n"
         "  wait KIND [--count N] [--timeout SECONDS] [--text]\n"
         "  status\n"
         "  disconnect\n"
         "every command: [--app-id ID] [--runtime-dir DIR] (or RPC_PORT_RUNTIME_DIR)\n";
}

bool parse_invocation(int argc, char** argv, Invocation* out, std::string* error) {
  if (argc < 2) {
    *error = "no command given";
    return false;
  }
  out->command = argv[1];
  if (out->command == "-h" || out->command == "--help" || out->command == "help") {
    out->help = true;
    return true;
  }
  const CommandSpec* c = find_command(out->command);
  if (!c) {
    *error = "unknown command \"" + out->command + "\"";
    return false;
  }
  bool options_done = false;
  for (int i = 2; i < argc; i++) {
    std::string arg = argv[i];
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && (arg == "-h" || arg == "--help")) {
      out->help = true;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-' &&
               !(arg[1] >= '0' && arg[1] <= '9')) {
      if (!take_option(*c, argc, argv, &i, out, error)) return false;
    } else {
      out->args.push_back(arg);
    }
  }
  int n = static_cast<int>(out->args.size());
  if (!out->help && (n < c->min_args || (c->max_args >= 0 && n > c->max_args))) {
    *error = "wrong number of arguments for " + out->command;
    return false;
  }
  return true;
}

Json build_command(const Invocation& inv, std::string* error) {
  const std::string& name = inv.command;
  if (name == "request") return request_command(inv, error);
  if (name == "wait") return wait_command(inv, error);
  if (name == "fail") return fail_command(inv, error);
  Json cmd = new_object();
  cJSON_AddStringToObject(cmd.get(), "cmd", name.c_str());
  bool on = false;
  if (name == "registration") {
    if (!parse_switch(inv.args[0], "true", "false", &on)) *error = "registration is true or false";
    cJSON_AddBoolToObject(cmd.get(), "status", on);
  } else if (name == "update-ready") {
    if (!parse_switch(inv.args[0], "on", "off", &on)) *error = "update-ready is on or off";
    cJSON_AddBoolToObject(cmd.get(), "on", on);
  } else if (name == "uris") {
    add_item(cmd.get(), "uris", string_array(inv.args));
  } else if (name == "events") {
    cJSON_AddBoolToObject(cmd.get(), "follow", inv.has("--follow"));
    cJSON_AddBoolToObject(cmd.get(), "text", inv.has("--text"));
  }
  return error->empty() ? std::move(cmd) : nullptr;
}

std::string runtime_dir_of(const Invocation& inv) {
  return inv.has("--runtime-dir") ? inv.get("--runtime-dir") : rpcport::runtime_dir();
}

std::string app_id_of(const Invocation& inv) {
  return inv.get("--app-id", ORVANE_THING_SERVICE_APP_ID);
}

bool parse_int32(const std::string& text, int* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

bool parse_seconds(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  double v = g_ascii_strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v) || v < 0 || v > 86400) return false;
  *out = v;
  return true;
}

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
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) items.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

}  // namespace thingsim
