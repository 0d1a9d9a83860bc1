// The report of a run, part by part, in markdown.
#ifndef ORVANE_BENCH_REPORT_HH
#define ORVANE_BENCH_REPORT_HH

#include <map>
#include <string>

#include "measure.hh"
#include "results.hh"

namespace bench {

// Request round trips, notify, many applications.
std::string latency_report(std::map<std::string, Series>& series);
// The payload program's lines ("payload <op> <members> <4 figures in ns>").
std::string payload_report(const std::string& lines);
// The entry checks of live handles (the "entry" lines of the payload
// program) beside the notify call and the request round trip.
std::string entry_report(const std::string& lines, std::map<std::string, Series>& s);
// Every body size against the floor + cJSON, with faults, allocations and
// system calls per request.
std::string bodies_report(std::map<std::string, Series>& series, const std::map<std::string, Counted>& counted);
// The library exchanges against the same ones run with another revision's
// library (keys ending in "@").
std::string against_report(std::map<std::string, Series>& series,
                           const std::map<std::string, Counted>& counted, const std::string& name);
std::string counted_report(const std::map<std::string, Counted>& counted, long n);
std::string rest_report(const Rest& r, const Options& opt);

}  // namespace bench

#endif
