// The bench driver: runs every exchange side by side in interleaved rounds,
// counts system calls and allocations, and prints the results table.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "app.hh"
#include "measure.hh"

// One program plays both parts of the bench. With --app first it becomes an application process
// and run_app gives the exit code. Otherwise it reads the options, has run_all do the measuring,
// prints the report and also writes it to the --out file if one is named.
int main(int argc, char** argv) {
  // A peer that has gone shows as a failed write, never as a signal; the
  // application processes inherit this.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--app") {
    args.erase(args.begin());
    return bench::run_app(args);
  }
  bench::Options opt;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--quick") opt.quick = true;
    if (args[i] == "--no-strace") opt.strace = false;
    if (args[i] == "--no-callgrind") opt.callgrind = false;
    // An option that takes a value is passed over when it stands last with none after it; ++i
    // steps onto the value.
    if (args[i] == "--out" && i + 1 < args.size()) opt.out = args[++i];
    if (args[i] == "--rounds" && i + 1 < args.size()) opt.rounds = std::atoi(args[++i].c_str());
    if (args[i] == "--payload-bench" && i + 1 < args.size()) opt.payload_bench = args[++i];
    if (args[i] == "--library" && i + 1 < args.size()) opt.library = args[++i];
    if (args[i] == "--only" && i + 1 < args.size()) opt.only = args[++i];
    if (args[i] == "--against-libs" && i + 1 < args.size()) opt.against_libs = args[++i];
    if (args[i] == "--against-name" && i + 1 < args.size()) opt.against_name = args[++i];
    if (args[i] == "--help") {
      std::puts("orvane-bench [--quick] [--rounds N] [--no-strace] [--no-callgrind] [--out FILE]\n"
                "             [--payload-bench PROGRAM] [--library SHARED_OBJECT]\n"
                "             [--only EXCHANGE,...]   (lib, floor, floor-cjson, gdbus, notify,\n"
                "              pingpong, lib-1cpu, lib-64k, lib-x10, ...: just those, no report)\n"
                "             [--against-libs DIRS --against-name REV]  (every library exchange\n"
                "              also with the library loaded from DIRS, in the same rounds)");
      return 0;
    }
  }
  // atoi gives 0 for text that is no number, so such a count falls back to the default, as 0 and
  // negative ones do.
  if (opt.rounds <= 0) opt.rounds = opt.quick ? 1 : 5;
  std::string report = bench::run_all(opt);
  std::cout << report << std::flush;
  if (!opt.out.empty()) {
    std::ofstream out(opt.out);
    out << report;
  }
  // run_all gives an empty text when an exchange fails, and so does --only with names that match
  // none.
  return report.empty() ? 1 : 0;
}
