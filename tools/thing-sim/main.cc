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
  int rc = parse_invocation(argc, argv, &inv);
  if (rc != kRunCommand) return rc;
  if (inv.command == "serve") return run_serve(inv);
  std::string error;
  Json cmd = build_command(inv, &error);
  if (!cmd) {
    std::fprintf(stderr, "orvane-thing-sim %s: %s\n", inv.command.c_str(), error.c_str());
    return kExitUsage;
  }
  return run_client(control_socket_path(runtime_dir_of(inv), app_id_of(inv)), cmd.get());
}
