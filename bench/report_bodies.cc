// The report's body sizes (library against the floor + cJSON, with what
// each request costs in faults, allocations and system calls) and the
// comparison with another revision run in the same rounds.
#include <map>
#include <string>

#include "report.hh"
#include "stats.hh"

namespace bench {

namespace {

// The key completes the map keys, so "16k" selects both "lib-16k" and "floor-cjson-16k"; the name
// is only the row's label.
struct Size {
  const char *key, *name;
};
constexpr Size kSizes[] = {{"1k", "1 KiB"},     {"16k", "16 KiB"}, {"64k", "64 KiB"},
                           {"256k", "256 KiB"}, {"1m", "1 MiB"},   {"4m", "4 MiB frame"}};

// A median is 0 when a series has no values, so a divisor of 0 means nothing was measured and
// prints a dash instead of dividing by zero.
std::string ratio(double a, double b) { return b > 0 ? fmt_ratio(a / b) : "–"; }

// Looks up without inserting. The null for a missing key is what the cell helpers below turn into
// a dash.
const Counted* find(const std::map<std::string, Counted>& c, const std::string& key) {
  auto it = c.find(key);
  return it == c.end() ? nullptr : &it->second;
}

// A count of 0 is a real result and is printed; only a negative count or a missing entry becomes a
// dash.
std::string calls(const Counted* c) {
  return c && c->app_calls >= 0 ? fmt_num(c->app_calls, 1) + " + " + fmt_num(c->svc_calls, 1) : "–";
}
std::string faults(const Counted* c) { return c ? fmt_num(c->app_faults, 1) : "–"; }
// Shown in thousands: 51200 instructions are passed on as 51.2 and followed by "k".
std::string instructions(const Counted* c) {
  return c && c->app_instructions >= 0 ? fmt_num(c->app_instructions / 1000, 1) + " k" : "–";
}
// Gives a missing entry the same -1 that marks an uncounted one, so callers test for both at once.
double ir(const Counted* c) { return c ? c->app_instructions : -1; }
// The divisor must be above 0, while 0 is accepted as the numerator.
std::string ir_ratio(const Counted* a, const Counted* b) {
  return ir(a) >= 0 && ir(b) > 0 ? fmt_ratio(ir(a) / ir(b)) : "–";
}
std::string code(const Counted* c) {
  return c && c->app_code_lines >= 0
             ? std::to_string(c->app_code_lines) + " (" + std::to_string(c->app_code_pages) + ")"
             : "–";
}
// The total includes cJSON's share, so it is taken out and shown apart: 12 allocations with 5 from
// cJSON give 7 (+5).
std::string allocs(const Counted* c) {
  return c ? fmt_num(c->app_allocs - c->app_cjson, 1) + " (+" + fmt_num(c->app_cjson, 1) + ")" : "–";
}

// The exchanges another revision ran too, by the name its row has here.
const std::pair<const char*, const char*> kCompared[] = {
    {"lib", "request, 300 B"},       {"lib-1cpu", "request, 300 B, one CPU"},
    {"notify", "notify"},            {"notify-1cpu", "notify, one CPU"},
    {"lib-1k", "request, 1 KiB"},    {"lib-16k", "request, 16 KiB"},
    {"lib-64k", "request, 64 KiB"},  {"lib-256k", "request, 256 KiB"},
    {"lib-1m", "request, 1 MiB"},    {"lib-4m", "request, 4 MiB frame"},
    {"lib-x10", "10 applications"},  {"lib-x100", "100 applications"}};

}  // namespace

// The series map is not const because operator[] adds an empty series for an exchange that was not
// run; its median is 0 and its row still appears.
std::string bodies_report(std::map<std::string, Series>& s, const std::map<std::string, Counted>& c) {
  // Cells are matched to headers by position alone, so a column added here needs its cell at the
  // same place in the row below.
  Table t({"body", "library median", "floor + cJSON median", "ratio", "instructions: library",
           "floor + cJSON", "ratio", "minor faults: library",
           "floor + cJSON", "allocations (+ cJSON's): library", "floor + cJSON",
           "syscalls (application + service): library", "floor + cJSON"});
  for (const Size& z : kSizes) {
    const std::string lib = std::string("lib-") + z.key, floor = std::string("floor-cjson-") + z.key;
    // Both references stay valid even if the second lookup inserts, since a std::map never moves
    // its elements.
    const Series &l = s[lib], &f = s[floor];
    const Counted *lc = find(c, lib), *fc = find(c, floor);
    t.row({z.name, fmt_us(l.median()), fmt_us(f.median()), ratio(l.median(), f.median()),
           instructions(lc), instructions(fc), ir_ratio(lc, fc), faults(lc),
           faults(fc), allocs(lc), allocs(fc), calls(lc), calls(fc)});
  }
  // The keys without a size suffix belong to the 300-byte exchange, which has no row in the table.
  const Counted *l = find(c, "lib"), *f = find(c, "floor-cjson");
  std::string small;
  // Both counts are needed for the difference: 90000 against 60000 leaves 30 k as the library's
  // own part. Passing this test also proves that neither pointer is null.
  if (ir(l) >= 0 && ir(f) >= 0)
    small = "\nThe 300-byte round trip (the stand-in's GLib service): the application executes " +
            instructions(l) + " instructions per request, the floor + cJSON " + instructions(f) +
            " (" + ir_ratio(l, f) + "); the library's own part is " + fmt_num((ir(l) - ir(f)) / 1000, 1) +
            " k. Code run on every request, in 64-byte lines (4 KiB pages): " + code(l) +
            " against " + code(f) + ".\n";
  return "\n## Body sizes: library against the floor + cJSON, per request\n\n"
         "The library's rows here are served by a service that blocks in its reads and writes, as "
         "the floor's is.\n\n" +
         t.markdown() + small;
}

std::string against_report(std::map<std::string, Series>& s, const std::map<std::string, Counted>& c,
                           const std::string& name) {
  const std::string rev = name.empty() ? "the other revision" : name;
  Table t({"exchange", "median: this tree", rev, "this / " + rev, "application CPU: this tree", rev,
           "instructions: this tree", rev,
           "this / " + rev, "code lines (pages): this tree", rev, "minor faults: this tree", rev,
           "own allocations: this tree", rev, "syscalls: this tree", rev});
  // Rows follow the order of kCompared, and an exchange not listed there is left out.
  for (auto [key, label] : kCompared) {
    const std::string k = key, other = k + "@";
    // Tests with count() because operator[] would create the key and make the exchange look as if
    // it had been run.
    if (!s.count(other)) continue;
    const Counted *a = find(c, k), *b = find(c, other);
    // Unlike allocs(), leaves cJSON's share out of the cell altogether, as the header's "own
    // allocations" says.
    auto own = [](const Counted* x) { return x ? fmt_num(x->app_allocs - x->app_cjson, 1) : "–"; };
    // The median waits for the CPU when the machine is loaded; the time the
    // application spent on the CPU per request does not.
    auto cpu = [](const Counted* x) { return x ? fmt_us(x->app_cpu_us) : "–"; };
    t.row({label, fmt_us(s[k].median()), fmt_us(s[other].median()), ratio(s[k].median(), s[other].median()),
           cpu(a), cpu(b), instructions(a), instructions(b), ir_ratio(a, b), code(a), code(b), faults(a), faults(b), own(a), own(b), calls(a), calls(b)});
  }
  return "## This tree against " + rev + ", in the same interleaved rounds\n\n" + t.markdown() + "\n";
}

}  // namespace bench
