// The payload work the bench times, done once through the library's payload
// functions and once with cJSON directly: what a careful C programmer would
// write for the same result.
#ifndef ORVANE_BENCH_PAYLOAD_WORK_HH
#define ORVANE_BENCH_PAYLOAD_WORK_HH

#include <cJSON.h>
#include <orvane_resource.h>

#include <string>
#include <vector>

namespace bench {

// kReplace sets every member of the kept payload again (each set replaces).
enum class Op { kBuild, kReplace, kRead, kPrint, kParse };
const char* op_name(Op op);

// A payload of `members` attributes (ints, strings, doubles and booleans in
// turn), as a library payload, as a cJSON tree and as text.
class PayloadCase {
 public:
  explicit PayloadCase(int members);
  ~PayloadCase();
  PayloadCase(const PayloadCase&) = delete;
  PayloadCase& operator=(const PayloadCase&) = delete;

  void library(Op op);
  void cjson(Op op);
  int members() const { return static_cast<int>(names_.size()); }

 private:
  void library_set_all(orvane_payload_h p);
  void cjson_set_all(cJSON* o);

  std::vector<std::string> names_;
  orvane_payload_h payload_ = nullptr;
  cJSON* tree_ = nullptr;
  std::string text_;
};

}  // namespace bench

#endif
