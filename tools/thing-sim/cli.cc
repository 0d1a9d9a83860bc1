// Parsing with GLib's GOption: one context per subcommand, holding its own
// options and the global ones, so `SUB --help` shows exactly what SUB takes.
#include "cli.hh"

#include <glib.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "cli_table.hh"
#include "orvane_resource_version.h"

namespace thingsim {
namespace {

constexpr char kProgram[] = "orvane-thing-sim";
// GOption reads "-13" as options; a negative number stands here for an
// argument or a value (as in `fail get_uris -13`), and is put back after.
constexpr char kNegativeMark = '\x1f';

struct ParseState {
  Invocation* inv;
  std::vector<std::string> negatives;
  bool version = false;
  bool help = false;

  std::string restore(const char* text) const {
    if (text[0] != kNegativeMark) return text;
    return negatives[std::stoul(text + 1)];
  }
};

struct ContextDeleter {
  void operator()(GOptionContext* c) const { g_option_context_free(c); }
};
using Context = std::unique_ptr<GOptionContext, ContextDeleter>;

gboolean on_option(const gchar* name, const gchar* value, gpointer data, GError**) {
  auto* state = static_cast<ParseState*>(data);
  state->inv->options[name] = value ? state->restore(value) : "";
  return TRUE;
}

// Text is UTF-8 whatever the locale; a value that is not is refused by name.
gboolean on_text_option(const gchar* name, const gchar* value, gpointer data, GError** error) {
  if (value && !g_utf8_validate(value, -1, nullptr)) {
    g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "%s: the value is not UTF-8 text", name);
    return FALSE;
  }
  return on_option(name, value, data, error);
}

// Paths are bytes to the kernel, and --raw-body sends whatever it is given.
bool takes_bytes(const OptionSpec& o) {
  return std::strcmp(o.arg, "FILE") == 0 || std::strcmp(o.arg, "DIR") == 0 || std::strcmp(o.name, "raw-body") == 0;
}

gboolean on_version(const gchar*, const gchar*, gpointer data, GError**) {
  static_cast<ParseState*>(data)->version = true;
  return TRUE;
}

gboolean on_help(const gchar*, const gchar*, gpointer data, GError**) {
  static_cast<ParseState*>(data)->help = true;
  return TRUE;
}

GOptionEntry flag_entry(const char* name, char short_name, GOptionArgFunc fn, const char* help) {
  GOptionEntry e{};
  e.long_name = name;
  e.short_name = short_name;
  e.flags = G_OPTION_FLAG_NO_ARG;
  e.arg = G_OPTION_ARG_CALLBACK;
  e.arg_data = reinterpret_cast<gpointer>(fn);
  e.description = help;
  return e;
}

// GOption converts a value from the locale's character set (ASCII here: the
// program sets no locale) unless the entry takes a filename, which it hands
// over as given; so every value is taken as a filename, and the text ones are
// checked by on_text_option instead.
GOptionEntry entry_of(const OptionSpec& o) {
  GOptionEntry e{};
  e.long_name = o.name;
  e.flags = o.arg ? G_OPTION_FLAG_FILENAME : G_OPTION_FLAG_NO_ARG;
  e.arg = G_OPTION_ARG_CALLBACK;
  e.arg_data = reinterpret_cast<gpointer>(o.arg && !takes_bytes(o) ? &on_text_option : &on_option);
  e.description = o.help.c_str();
  e.arg_description = o.arg;
  return e;
}

// The entries of one context: the subcommand's, the global ones, --version
// and --help (ours, so that help is printed after parsing, not from inside it).
std::vector<GOptionEntry> entries_of(const CommandSpec* c) {
  std::vector<GOptionEntry> entries;
  if (c)
    for (const OptionSpec& o : c->options) entries.push_back(entry_of(o));
  for (const OptionSpec& o : global_options()) entries.push_back(entry_of(o));
  entries.push_back(flag_entry("version", 0, &on_version, "Print the version and exit"));
  entries.push_back(flag_entry("help", 'h', &on_help, "Show this help and exit"));
  entries.push_back(GOptionEntry{});
  return entries;
}

std::string commands_text() {
  std::string text = "Commands (COMMAND --help shows each one's options):\n";
  for (const CommandSpec& c : command_table())
    text += std::string("  ") + c.name + (*c.params ? " " : "") + c.params + "\n      " + c.summary + "\n";
  return text + "\n" + exit_code_text();
}

Context make_context(const CommandSpec* c, ParseState* state, const std::vector<GOptionEntry>& entries) {
  Context ctx(g_option_context_new(c ? c->params : "COMMAND [ARGUMENTS...]"));
  g_option_context_set_help_enabled(ctx.get(), FALSE);
  GOptionGroup* group = g_option_group_new(c ? c->name : kProgram, "", "", state, nullptr);
  g_option_group_add_entries(group, entries.data());
  g_option_context_set_main_group(ctx.get(), group);
  if (c) {
    g_option_context_set_summary(ctx.get(), c->summary);
    std::string details = c->details.empty() ? exit_code_text() : c->details + "\n\n" + exit_code_text();
    g_option_context_set_description(ctx.get(), details.c_str());
  } else {
    g_option_context_set_summary(ctx.get(), "A simulated thing service for testing applications of orvane-resource.");
    g_option_context_set_description(ctx.get(), commands_text().c_str());
  }
  return ctx;
}

bool is_negative_number(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-' && g_ascii_isdigit(arg[1]);
}

// The subcommand: the first word that is neither an option nor an option's value.
int find_command_word(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--") return i + 1 < argc ? i + 1 : -1;
    if (arg.size() < 2 || arg[0] != '-' || is_negative_number(arg)) return i;
    if (arg.rfind("--", 0) == 0 && arg.find('=') == std::string::npos && option_takes_value(arg.substr(2)))
      i++;
  }
  return -1;
}

// argv without the subcommand, negative numbers replaced by marks.
std::vector<std::string> words_for_goption(int argc, char** argv, int command_at, ParseState* state) {
  std::vector<std::string> words;
  for (int i = 0; i < argc; i++) {
    if (i == command_at) continue;
    std::string arg = argv[i];
    if (i > 0 && is_negative_number(arg)) {
      state->negatives.push_back(arg);
      arg = std::string(1, kNegativeMark) + std::to_string(state->negatives.size() - 1);
    }
    words.push_back(arg);
  }
  return words;
}

// GLib's help text is UTF-8; its one ellipsis becomes dots where the
// terminal's character set may not show it.
void print_help(GOptionContext* ctx) {
  gchar* help = g_option_context_get_help(ctx, TRUE, nullptr);
  std::string text = help;
  g_free(help);
  for (std::size_t at; !g_get_charset(nullptr) && (at = text.find("\u2026")) != std::string::npos;)
    text.replace(at, std::string("\u2026").size(), "...");
  std::fputs(text.c_str(), stdout);
}

int usage_error(const CommandSpec* c, const std::string& message) {
  std::string who = c ? std::string(kProgram) + " " + c->name : kProgram;
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more.\n", who.c_str(), message.c_str(), who.c_str());
  return kExitUsage;
}

// Runs GOption over the words; the words left are the positional arguments.
int parse_words(const CommandSpec* c, std::vector<std::string> words, ParseState* state) {
  std::vector<GOptionEntry> entries = entries_of(c);
  Context ctx = make_context(c, state, entries);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  int argc = static_cast<int>(argv.size());
  char** p = argv.data();
  GError* error = nullptr;
  if (!g_option_context_parse(ctx.get(), &argc, &p, &error)) {
    std::string message = error->message;
    g_error_free(error);
    return usage_error(c, message);
  }
  for (int i = 1; i < argc; i++) {
    if (std::string(p[i]) == "--") continue;
    state->inv->args.push_back(state->restore(p[i]));
    if (!g_utf8_validate(p[i], -1, nullptr))
      return usage_error(c, "argument " + std::to_string(state->inv->args.size()) + " is not UTF-8 text");
  }
  if (state->help) print_help(ctx.get());
  return state->help ? kExitOk : kRunCommand;
}

int check_arguments(const CommandSpec& c, const Invocation& inv) {
  const std::string error = argument_count_error(c, inv.args.size());
  return error.empty() ? kRunCommand : usage_error(&c, error);
}

// `help [COMMAND]` is `[COMMAND] --help`.
int help_of(int argc, char** argv, int at) {
  std::vector<char*> words = {argv[0]};
  if (at + 1 < argc) words.push_back(argv[at + 1]);
  static char help_flag[] = "--help";
  words.push_back(help_flag);
  Invocation ignored;
  return parse_invocation(static_cast<int>(words.size()), words.data(), &ignored);
}

}  // namespace

std::string argument_count_error(const CommandSpec& c, std::size_t count) {
  const int n = static_cast<int>(count);
  if (n >= c.min_args && (c.max_args < 0 || n <= c.max_args)) return "";
  if (c.min_args == c.max_args && c.min_args > 0)
    return std::string("takes ") + c.params + " (" + std::to_string(n) + (n == 1 ? " argument" : " arguments") +
           " given)";
  return c.max_args == 0 ? "takes no arguments" : "wrong number of arguments";
}

std::string Invocation::get(const std::string& opt, const std::string& fallback) const {
  auto it = options.find(opt);
  return it == options.end() ? fallback : it->second;
}

int parse_invocation(int argc, char** argv, Invocation* out) {
  ParseState state{out, {}, false, false};
  int at = find_command_word(argc, argv);
  const CommandSpec* c = nullptr;
  if (at > 0 && std::string(argv[at]) == "help") return help_of(argc, argv, at);
  if (at > 0) {
    out->command = argv[at];
    c = find_command(out->command);
    if (!c) return usage_error(nullptr, "unknown command \"" + out->command + "\"");
  }
  // The usage line reads "orvane-thing-sim request [OPTION...]".
  if (!g_get_prgname()) g_set_prgname(c ? (std::string(kProgram) + " " + c->name).c_str() : kProgram);
  int rc = parse_words(c, words_for_goption(argc, argv, at, &state), &state);
  if (rc != kRunCommand) return rc;
  if (state.version) {
    std::printf("%s %d.%d.%d\n", kProgram, ORVANE_RESOURCE_VERSION_MAJOR, ORVANE_RESOURCE_VERSION_MINOR,
                ORVANE_RESOURCE_VERSION_PATCH);
    return kExitOk;
  }
  if (!c) return usage_error(nullptr, "no command given");
  return check_arguments(*c, *out);
}

}  // namespace thingsim
