/*
 * Connects to the control socket, sends one command as a line of JSON and reads answer lines until
 * one carries an exit code. run_client owns the connection and the buffer and cuts whole lines out
 * of it; handle_line prints the output lines and recognises the closing one. Trouble with the
 * connection itself ends through fail, which prints the reason and hands back the code to return.
 */
#include "client.hh"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli.hh"
#include "unix_socket.hh"

namespace thingsim {
namespace {

int fail(const std::string& message, int code = kExitFailed) {
  std::fprintf(stderr, "orvane-thing-sim: %s\n", message.c_str());
  return code;
}

// Handles one answer line; true when it was the last one (*exit_code set).
bool handle_line(const std::string& line, int* exit_code) {
  Json msg = parse(line);
  const cJSON* out = cJSON_GetObjectItemCaseSensitive(msg.get(), "out");
  if (out) {
    std::string text = to_line(out);
    std::fprintf(stdout, "%s\n", text.c_str());
    // Flushed line by line, so that a reader on a pipe sees followed events as they come and not
    // when the buffer fills.
    std::fflush(stdout);
    return false;
  }
  const cJSON* code = cJSON_GetObjectItemCaseSensitive(msg.get(), "exit");
  // A line with neither "out" nor a numeric "exit", including one that does not parse, is skipped
  // and reading goes on.
  if (!cJSON_IsNumber(code)) return false;
  *exit_code = code->valueint;
  std::string error = get_string(msg.get(), "error");
  if (!error.empty()) std::fprintf(stderr, "orvane-thing-sim: %s\n", error.c_str());
  return true;
}

}  // namespace

int run_client(const std::string& path, const cJSON* command) {
  Fd fd = connect_unix(path);
  if (!fd) {
    if (errno == ENOENT)
      return fail("no simulator is running (no control socket at " + path +
                      "); start one with serve, with the same --runtime-dir and --app-id",
                  kExitNoSimulator);
    if (errno == ECONNREFUSED)
      return fail("no simulator is running: the one whose control socket is at " + path +
                      " stopped without removing it (killed?); serve removes it, and that simulator's "
                      "manifest, when it starts",
                  kExitNoSimulator);
    return fail("cannot reach the simulator at " + path + ": " + std::strerror(errno));
  }
  if (!peer_is_trusted(fd.get(), nullptr))
    return fail("the control socket at " + path + " belongs to another user");
  // A failed write is not the end: a simulator that refuses this user says
  // why before it hangs up, and that line is still there to read.
  write_all(fd.get(), to_line(command) + "\n");
  std::string buffer;
  std::size_t searched = 0;  // no newline before this offset
  char chunk[65536];
  for (;;) {
    std::size_t nl;
    while ((nl = buffer.find('\n', searched)) != std::string::npos) {
      int exit_code = kExitFailed;
      bool last = handle_line(buffer.substr(0, nl), &exit_code);
      buffer.erase(0, nl + 1);
      searched = 0;
      if (last) return exit_code;
    }
    // What remains is an unfinished line without a newline, so the next search starts at the new
    // bytes and a long line is not scanned again for every chunk.
    searched = buffer.size();
    ssize_t n = read(fd.get(), chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    // The end of the stream before an "exit" line counts as a failure, even if output was already
    // printed.
    if (n <= 0) return fail("the simulator went away");
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace thingsim
