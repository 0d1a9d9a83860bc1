// orvane-thing-sim: a simulated thing service for desk testing of
// applications that use orvane-resource. `serve` runs the service; every
// other subcommand talks to a running `serve` through its control socket.
#include <cstdio>
#include <string>

#include "cli.hh"
#include "client.hh"
#include "serve.hh"
#include "unix_socket.hh"

int main(int argc, char** argv) {
  using namespace thingsim;
  Invocation inv;
  std::string error;
  if (!parse_invocation(argc, argv, &inv, &error)) {
    std::fprintf(stderr, "orvane-thing-sim: %s\n%s", error.c_str(), usage_text());
    return kExitUsage;
  }
  if (inv.help) {
    std::fputs(usage_text(), stdout);
    return kExitOk;
  }
  if (inv.command == "serve") return run_serve(inv);
  Json cmd = build_command(inv, &error);
  if (!cmd) {
    std::fprintf(stderr, "orvane-thing-sim: %s\n", error.c_str());
    return kExitUsage;
  }
  return run_client(control_socket_path(runtime_dir_of(inv), app_id_of(inv)), cmd.get());
}
