// Console calls checked as the command line checks its words.
#include "api_command.hh"

#include <glib.h>

#include <cmath>

#include "cli.hh"
#include "cli_table.hh"

namespace thingsim {
namespace {

// Options a page may not use: they read files on the simulator's machine,
// or never end (the live socket follows the events).
bool refused_from_console(const std::string& name) {
  return name == "body-file" || name == "raw-body-file" || name == "follow";
}

// Matches the bare name, without dashes; null means this command has no such option, even if
// another command does.
const OptionSpec* option_of(const CommandSpec& c, const std::string& name) {
  for (const OptionSpec& o : c.options)
    if (name == o.name) return &o;
  return nullptr;
}

// A string, or a number written as the command line would write it.
bool word_of(const cJSON* item, std::string* out) {
  // cJSON owns valuestring, so the text is copied out before the call is freed.
  if (cJSON_IsString(item)) {
    *out = item->valuestring;
    return true;
  }
  // A literal too large for a double can parse as infinity, which has no usable spelling as a
  // word.
  if (!cJSON_IsNumber(item) || !std::isfinite(item->valuedouble)) return false;
  // g_ascii_dtostr writes a dot in every locale: 5 becomes "5" and 0.5 becomes "0.5".
  char buf[G_ASCII_DTOSTR_BUF_SIZE];
  *out = g_ascii_dtostr(buf, sizeof(buf), item->valuedouble);
  return true;
}

// error must be empty on entry: the chain only ever sets it, and its being non-empty is what makes
// the option fail.
bool take_option(const CommandSpec& c, const cJSON* item, Invocation* inv, std::string* error) {
  const std::string name = item->string;
  const OptionSpec* o = option_of(c, name);
  // Stays empty for a flag, which then passes the UTF-8 check below.
  std::string value;
  if (!o)
    *error = "unknown option --" + name;
  else if (refused_from_console(name))
    *error = "--" + name + " is for the command line only";
  else if (!o->arg && !cJSON_IsBool(item))
    *error = "--" + name + " is a flag: true or false";
  else if (o->arg && !word_of(item, &value))
    *error = "--" + name + " takes a value (" + o->arg + ")";
  else if (name != "raw-body" && !g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr))
    *error = "--" + name + ": the value is not UTF-8 text";  // the command line's words
  if (!error->empty()) return false;
  // A flag given as false is left out, just as if it had not been named; true is stored with an
  // empty value.
  if (o->arg || cJSON_IsTrue(item)) inv->options["--" + name] = value;
  return true;
}

bool take_args(const CommandSpec& c, const cJSON* args, Invocation* inv, std::string* error) {
  const cJSON* item = nullptr;
  // Missing args are fine here: the loop runs zero times and the count check still decides.
  if (args && !cJSON_IsArray(args)) {
    *error = "args is a list of words";
    return false;
  }
  cJSON_ArrayForEach(item, args) {
    std::string word;
    if (!word_of(item, &word)) {
      *error = "args is a list of words";
      return false;
    }
    // Pushed before the UTF-8 check so that size() is the word's number counted from 1: a bad
    // second word is reported as "argument 2".
    inv->args.push_back(word);
    if (!g_utf8_validate(word.data(), static_cast<gssize>(word.size()), nullptr)) {
      *error = "argument " + std::to_string(inv->args.size()) + " is not UTF-8 text";
      return false;
    }
  }
  *error = argument_count_error(c, inv->args.size());
  return error->empty();
}

}  // namespace

// Options are taken before args, and the first error ends the call, so a call with several
// mistakes reports one of them.
Json console_command(const cJSON* call, std::string* error) {
  const std::string name = get_string(call, "command");
  const CommandSpec* c = find_command(name);
  if (!cJSON_IsObject(call) || !c || name == "serve") {
    *error = "unknown command \"" + name + "\"";
    return nullptr;
  }
  Invocation inv;
  inv.command = name;
  const cJSON* options = cJSON_GetObjectItemCaseSensitive(call, "options");
  if (options && !cJSON_IsObject(options)) {
    *error = "options is an object of option names and values";
    return nullptr;
  }
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, options)
    if (!take_option(*c, item, &inv, error)) return nullptr;
  if (!take_args(*c, cJSON_GetObjectItemCaseSensitive(call, "args"), &inv, error)) return nullptr;
  return build_command(inv, error);
}

}  // namespace thingsim
