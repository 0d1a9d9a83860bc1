#include "footprint.hh"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <unordered_map>

namespace bench {

std::vector<std::string> footprint_options() {
  // One cost line per instruction, its address in full, names uncompressed.
  return {"--dump-instr=yes", "--dump-line=no", "--compress-pos=no", "--compress-strings=no"};
}

CodeFootprint code_footprint(const std::string& callgrind_file, long n) {
  std::ifstream in(callgrind_file);
  if (!in) return {};
  // Instructions run, by object and address; an address may have several
  // cost lines (one per function context).
  std::map<std::string, std::unordered_map<std::uint64_t, std::uint64_t>> runs;
  std::unordered_map<std::uint64_t, std::uint64_t>* object = nullptr;
  std::string line;
  bool call_cost = false;
  while (std::getline(in, line)) {
    if (line.rfind("ob=", 0) == 0) {
      object = &runs[line.substr(3)];
    } else if (line.rfind("calls=", 0) == 0) {
      call_cost = true;  // the next line is the call's inclusive cost
    } else if (line.rfind("0x", 0) == 0) {
      if (call_cost || object == nullptr) {
        call_cost = false;
        continue;
      }
      char* end = nullptr;
      std::uint64_t address = std::strtoull(line.c_str(), &end, 16);
      (*object)[address] += std::strtoull(end, nullptr, 10);
    } else {
      call_cost = false;
    }
  }
  const std::uint64_t every = static_cast<std::uint64_t>(std::max(1L, n / 2));
  CodeFootprint out{0, 0};
  for (const auto& [name, addresses] : runs) {
    std::unordered_map<std::uint64_t, std::uint64_t> most;  // per line, its busiest instruction
    for (const auto& [address, count] : addresses) {
      std::uint64_t& m = most[address >> 6];
      if (count > m) m = count;
    }
    std::set<std::uint64_t> pages;
    for (const auto& [cache_line, count] : most) {
      if (count < every) continue;
      ++out.lines;
      pages.insert(cache_line >> 6);
    }
    out.pages += static_cast<long>(pages.size());
  }
  return out;
}

}  // namespace bench
