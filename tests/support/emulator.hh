// The emulator that runs this build's programs: a cross build's tests run
// under qemu-user, which starts only the programs it is handed itself (an
// exec of another target program from inside fails), and which keeps the
// memory its guest frees.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#ifndef ORVANE_TEST_EMULATOR
#define ORVANE_TEST_EMULATOR ""
#endif

namespace orvane_test {

inline bool under_emulator() { return ORVANE_TEST_EMULATOR[0] != '\0'; }

// The command line that starts PROGRAM of this build: the emulator's first,
// its own path resolved, when there is one.
inline std::vector<std::string> target_command(const std::string& program) {
  std::vector<std::string> argv;
  gchar** words = nullptr;
  if (under_emulator() && g_shell_parse_argv(ORVANE_TEST_EMULATOR, nullptr, &words, nullptr)) {
    for (gchar** w = words; *w != nullptr; ++w) argv.emplace_back(*w);
    g_strfreev(words);
    gchar* path = g_find_program_in_path(argv[0].c_str());
    if (path != nullptr) argv[0] = path;
    g_free(path);
  }
  argv.push_back(program);
  return argv;
}

}  // namespace orvane_test
