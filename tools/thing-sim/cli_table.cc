// The subcommands of orvane-thing-sim, their options, defaults and help texts.
#include "cli_table.hh"

#include "orvane_config.h"

namespace thingsim {
namespace {

// The limit is written out here and again in request_body's message, while the check uses
// rpcport::kMaxFrameSize. The three have to be changed together.
const char kBodyLimit[] =
    "A body holds at most 4 MiB: the request event that carries it must fit one frame.";

#ifdef ORVANE_SIM_CONSOLE
// Only the help text depends on the build. The http option is in the table either way, so it is
// still known as an option that takes a value.
const char kHttpHelp[] =
    "Also serve the console, a web page, on ADDR:PORT (ADDR default: 127.0.0.1; PORT 0: any free one)";
#else
// Shown in place of the description above when the console is left out of the build.
const char kHttpHelp[] = "The console (not in this build: libsoup 3 was not found when it was built)";
#endif

// Each row follows the field order of CommandSpec and ends with the least and greatest number of
// positional arguments. The command builders index args without testing its size, so these two
// numbers must cover what they read: fail reads args[0] and args[1] and has 2, 2. The -1 of uris
// stands beside an open-ended [URI...]. A null arg marks a flag. Defaults in the help are only
// words; those in force, such as 5 seconds and a count of 1, are set in the builders, so both
// places need the same edit.
std::vector<CommandSpec> make_table() {
  return {
      {"serve", "", "Runs the simulated thing service in the foreground until SIGINT or SIGTERM.",
       "Answers every method of the interface, prints a \"ready\" line and then every event it\n"
       "records. Writes the package manifest <packages dir>/<app id>.xml, which marks the\n"
       "service installed, and removes it on exit.\n"
       "With --http it prints the console's address with its access token, a URL to open in a\n"
       "browser, and adds it to the ready line as \"console\".\n"
       "Example: orvane-thing-sim serve --uris /light/1/switch,/light/1/brightness",
       {{"uris", "URI,...", "The resource URIs the service knows (default: none)"},
        {"update-ready", nullptr, "Answer the update-ready question with yes (default: no)"},
        {"reject", nullptr, "Refuse every connection (default: accept)"},
        {"http", "[ADDR:]PORT", kHttpHelp},
        {"http-idle-timeout", "SECONDS",
         "Close a console connection that sends nothing for SECONDS (default: 30)"},
        {"http-request-timeout", "SECONDS",
         "Close a console connection whose request takes longer than SECONDS to arrive whole (default: 10)"},
        {"max-events", "N", "Keep at most N events, dropping the oldest (default: 100000)"},
        {"max-event-bytes", "BYTES",
         "Keep at most BYTES of events' JSON lines, dropping the oldest; K, M or G may follow (default: 256M)"},
        {"packages-dir", "DIR",
         "Where the package manifest goes (default: $PACKAGE_INFO_DIR, else /usr/share/packages)"}},
       0, 0},
      {"request", "",
       "Sends a request to application N (--app), or else to the one that registered a request\n"
       "      callback most recently.",
       std::string("Prints the answer: {\"req_id\":N,\"result\":BOOL,\"uri\":\"...\",\"payload\":{...}}.\n"
                   "Needs --uri and one of --type or --raw-type; takes at most one body option.\n") +
           kBodyLimit + "\nExample: orvane-thing-sim request --type put --uri /light/1/switch --body '{\"on\":true}'",
       {{"app", "N", "The application's number, as status shows it (default: the one that registered a request callback most recently)"},
        {"type", "TYPE", "get, put, post, delete, or 0 to 3"},
        {"raw-type", "N", "Any 32-bit request type, sent as it is"},
        {"uri", "URI", "The resource URI"},
        {"body", "JSON", "The body (default: {})"},
        {"raw-body", "TEXT", "Any text as the body, not checked to be JSON"},
        {"body-file", "FILE", "The body read from FILE (- for standard input), checked to be JSON"},
        {"raw-body-file", "FILE", "The body read from FILE (- for standard input), sent as it is"},
        {"timeout", "SECONDS", "How long to wait for the answer (default: 5)"}},
       0, 0},
      {"registration", "true|false", "Sends the registration status to every registered status callback.",
       "Example: orvane-thing-sim registration true", {}, 1, 1},
      {"uris", "[URI...]", "Sets the URI list the service answers from now on.",
       "Give the URIs, or --clear for an empty list.\nExample: orvane-thing-sim uris /light/1/switch",
       {{"clear", nullptr, "Answer an empty list from now on"}}, 0, -1},
      {"update-ready", "on|off",
       "Sets the update-ready answer from now on (it is asked at every connection).",
       "Example: orvane-thing-sim update-ready on", {}, 1, 1},
      {"fail", "METHOD CODE", "Makes every later call of METHOD get CODE as its result; 0 clears.",
       "METHOD: send_response, send_notify, send_push_msg, send_notification_msg, get_uris,\n"
       "set_request_cb, unset_request_cb, set_cloud_reg_status_cb, unset_cloud_reg_status_cb,\n"
       "or the event kind (response, notify, ...). CODE: a 32-bit integer.\n"
       "Example: orvane-thing-sim fail get_uris -13",
       {}, 2, 2},
      {"events", "", "Prints everything received from applications, one JSON object a line.",
       "Each line has seq, kind, app, the call's fields (JSON text parsed; text that is not JSON\n"
       "under <field>_raw) and the reply the simulator gave.\nExample: orvane-thing-sim events --text",
       {{"follow", nullptr, "Go on printing events as they come, until the simulator stops"},
        {"new", nullptr, "With --follow: only the events that come after it starts"},
        {"kind", "KIND", "Only the events of that kind (connect, response, notify, ...)"},
        {"app", "N", "Only the events of application N"},
        {"text", nullptr, "Add each JSON text exactly as it arrived, as <field>_text"}},
       0, 0},
      {"wait", "KIND", "Waits until N events of KIND have been recorded since serve started.",
       "Prints the N-th; exit 1 when it does not come within the timeout.\n"
       "Example: orvane-thing-sim wait notify --count 2",
       {{"count", "N", "Which event of that kind to wait for, from 1 (default: 1)"},
        {"timeout", "SECONDS", "How long to wait (default: 5)"},
        {"text", nullptr, "Add each JSON text exactly as it arrived, as <field>_text"}},
       1, 1},
      {"status", "", "Prints the service's settings, then each connected application.",
       "Each application comes with its number (\"app\", stable while it stays connected), its\n"
       "credentials, when it connected and its registered delegates.", {}, 0, 0},
      {"disconnect", "", "Hangs up every connected application, or application N.", "",
       {{"app", "N", "Only application N (default: every one)"}}, 0, 0},
  };
}

}  // namespace

// The table is built on the first call and kept until the program ends, so it does not depend on
// the order in which static objects are initialised. It must stay unchanged after that, because
// find_command hands out pointers to its elements.
const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = make_table();
  return table;
}

// Compares the whole name, case included: neither "Wait" nor a shortened "stat" matches. Null
// means there is no such subcommand. The pointer stays valid for the rest of the program, and the
// caller does not own it.
const CommandSpec* find_command(const std::string& name) {
  for (const CommandSpec& c : command_table())
    if (name == c.name) return &c;
  return nullptr;
}

// The default shown for app-id comes from the same constant that app_id_of falls back on, so help
// and behaviour cannot drift apart. These options are kept out of the subcommand rows, which means
// code that lists or looks up options has to consult both places.
const std::vector<OptionSpec>& global_options() {
  static const std::vector<OptionSpec> options = {
      {"app-id", "ID",
       std::string("The thing service's application id (default: ") + ORVANE_THING_SERVICE_APP_ID + ")"},
      {"runtime-dir", "DIR",
       "Where the sockets are (default: $RPC_PORT_RUNTIME_DIR, else $XDG_RUNTIME_DIR/rpc-port, "
       "else /run/rpc-port)"},
  };
  return options;
}

// The name comes without its dashes, as the table stores it, unlike the lookups on an Invocation,
// which include them. A leading "--" would match nothing here.
bool option_takes_value(const std::string& name) {
  // The arg field is not tested in this loop, so a flag added to the global options would be
  // reported as taking a value.
  for (const OptionSpec& o : global_options())
    if (name == o.name) return true;
  // The question is asked across all subcommands, without knowing which one is meant. An option
  // name therefore has to take a value everywhere or nowhere: "timeout" takes one in both request
  // and wait, and "text" is a flag in both events and wait. A flag in one row and a valued option
  // in another would be answered as valued for both.
  for (const CommandSpec& c : command_table())
    for (const OptionSpec& o : c.options)
      if (o.arg && name == o.name) return true;
  // Flags and unknown names both end here, so false does not show that the option exists.
  return false;
}

const char* exit_code_text() {
  return "Exit status: 0 done; 1 failed or timed out; 2 usage error; 3 no simulator running;\n"
         "4 nothing to act on (no application connected, or none registered the callback needed).";
}

}  // namespace thingsim
