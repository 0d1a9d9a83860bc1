// The interface's methods as the simulator names them: the wire method name
// ("send_response") and the kind under which a received call is recorded
// ("response"). One table serves the event log, `fail` and `wait`.
#ifndef THING_SIM_METHODS_HH
#define THING_SIM_METHODS_HH

#include <cstdint>
#include <string>

namespace thingsim {

struct MethodInfo {
  std::int32_t id;
  const char* method;  // as on the wire
  const char* kind;    // as recorded
};

// Every method id 2 to 11, in id order.
extern const MethodInfo kMethods[];
extern const std::size_t kMethodCount;

// The method with that id, or null.
const MethodInfo* method_by_id(std::int32_t id);
// The method named by its wire name or its recorded kind, or null.
const MethodInfo* method_by_name(const std::string& name);

// True for every kind the event log records: the method kinds plus
// "connect", "disconnect" and "unknown".
bool is_event_kind(const std::string& kind);

}  // namespace thingsim

#endif
