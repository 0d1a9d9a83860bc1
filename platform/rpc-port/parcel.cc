// Parcels: building, strict decoding, and the C entry points that move them
// through ports.
#include "parcel.hh"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "orvane_config.h"
#include "port.hh"
#include "rpc-port-service.hh"
#include "wire.hh"

namespace rpcport::detail {
namespace {

// Size of the value at data[pos] (tag included), or 0 when it is not whole or
// not well formed.
std::size_t value_size(const std::uint8_t* data, std::size_t size, std::size_t pos) {
  std::size_t left = size - pos;
  switch (data[pos]) {
    case kTagInt32:
      return left >= 5 ? 5 : 0;
    case kTagBool:
      return left >= 2 && data[pos + 1] <= 1 ? 2 : 0;
    case kTagArrayCount:
      return left >= 5 && (data[pos + 4] & 0x80) == 0 ? 5 : 0;
    case kTagString: {
      if (left < 5) return 0;
      std::uint32_t len = get_u32le(data + pos + 1);
      if (len > left - 5) return 0;
      if (std::memchr(data + pos + 5, '\0', len) != nullptr) return 0;
      return 5 + static_cast<std::size_t>(len);
    }
    default:
      return 0;
  }
}

}  // namespace

bool parcel_bytes_valid(const std::uint8_t* data, std::size_t size) {
  std::size_t pos = 0;
  while (pos < size) {
    std::size_t n = value_size(data, size, pos);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

}  // namespace rpcport::detail

using rpcport::detail::get_u32le;
using rpcport::detail::put_u32le;
namespace d = rpcport::detail;

namespace {

// The next value's payload when it carries tag, else null (nothing moves).
const std::uint8_t* peek_value(const rpc_port_parcel_s* parcel, std::uint8_t tag) {
  if (parcel->pos >= parcel->bytes.size() || parcel->bytes[parcel->pos] != tag) return nullptr;
  std::size_t n = d::value_size(parcel->bytes.data(), parcel->bytes.size(), parcel->pos);
  return n == 0 ? nullptr : parcel->bytes.data() + parcel->pos + 1;
}

std::int32_t get_i32le(const std::uint8_t* p) { return static_cast<std::int32_t>(get_u32le(p)); }

int append(rpc_port_parcel_h parcel, std::uint8_t tag, const void* data, std::size_t size,
           const void* extra = nullptr, std::size_t extra_size = 0) {
  // Room for the whole value first, so that a failure appends nothing.
  std::size_t before = parcel->bytes.size();
  bool ok = parcel->bytes.reserve(before + 1 + size + extra_size) && parcel->bytes.push_back(tag) &&
            parcel->bytes.append(data, size) && parcel->bytes.append(extra, extra_size);
  return ok ? RPC_PORT_ERROR_NONE : RPC_PORT_ERROR_OUT_OF_MEMORY;
}

int append_u32(rpc_port_parcel_h parcel, std::uint8_t tag, std::uint32_t v) {
  std::uint8_t le[4];
  put_u32le(le, v);
  return append(parcel, tag, le, sizeof le);
}

// Room most parcels fit in, reserved once rather than grown value by value.
constexpr std::size_t kParcelRoom = 256;
// A parcel buffer grown past this is not kept for reuse.
constexpr std::size_t kKeepParcelRoom = 64 * 1024;

struct ParcelDeleter {
  void operator()(rpc_port_parcel_s* p) const { delete p; }
};

// A few released parcels per thread, handed out again by the next creates:
// an event, the call made from its handler and the call's reply then
// allocate no parcel at all.
constexpr std::size_t kSpareParcels = 4;
struct Spares {
  std::unique_ptr<rpc_port_parcel_s, ParcelDeleter> slots[kSpareParcels];
  std::size_t count = 0;
};
thread_local Spares t_spares;

rpc_port_parcel_s* take_parcel() {
  if (t_spares.count > 0) return t_spares.slots[--t_spares.count].release();
  auto* parcel = new (std::nothrow) rpc_port_parcel_s;
  if (parcel == nullptr) return nullptr;
  parcel->bytes.reserve(kParcelRoom);  // else it grows when written
  return parcel;
}

void give_back(rpc_port_parcel_s* parcel) {
  if (t_spares.count == kSpareParcels || parcel->bytes.capacity() > kKeepParcelRoom) {
    delete parcel;
    return;
  }
  parcel->bytes.clear();
  parcel->pos = 0;
  t_spares.slots[t_spares.count++].reset(parcel);
}

int new_parcel(rpc_port_parcel_h* out, const std::uint8_t* bytes, std::size_t size) {
  rpc_port_parcel_s* parcel = take_parcel();
  if (parcel == nullptr) return RPC_PORT_ERROR_OUT_OF_MEMORY;
  if (!parcel->bytes.assign(bytes, size)) {
    give_back(parcel);
    return RPC_PORT_ERROR_OUT_OF_MEMORY;
  }
  *out = parcel;
  return RPC_PORT_ERROR_NONE;
}

long long deadline_from_now() { return d::now_us() + ORVANE_CALL_TIMEOUT_MS * 1000LL; }

// A main port reads within the deadline of the call in progress and takes
// only frames of that call; a callback port takes the next frame.
int read_port(rpc_port_h port, rpc_port_parcel_s* parcel) {
  if (port->type != RPC_PORT_PORT_MAIN) return port->stream.read_frame(&parcel->bytes, d::kAnyCall, deadline_from_now());
  long long deadline = port->call_deadline_us.load(std::memory_order_relaxed);
  if (deadline == 0) deadline = deadline_from_now();
  return port->stream.read_frame(&parcel->bytes, port->call.load(std::memory_order_relaxed), deadline);
}

}  // namespace

extern "C" {

int rpc_port_parcel_create(rpc_port_parcel_h* parcel) {
  if (parcel == nullptr) return RPC_PORT_ERROR_INVALID_PARAMETER;
  return new_parcel(parcel, nullptr, 0);
}

int rpc_port_parcel_create_from_raw(rpc_port_parcel_h* parcel, const void* raw, size_t size) {
  if (parcel == nullptr || (raw == nullptr && size > 0) || size > rpcport::kMaxFrameSize)
    return RPC_PORT_ERROR_INVALID_PARAMETER;
  auto* p = static_cast<const std::uint8_t*>(raw);
  if (!d::parcel_bytes_valid(p, size)) return RPC_PORT_ERROR_INVALID_PARAMETER;
  return new_parcel(parcel, p, size);
}

int rpc_port_parcel_create_from_port(rpc_port_parcel_h* parcel, rpc_port_h port) {
  if (parcel == nullptr || port == nullptr) return RPC_PORT_ERROR_INVALID_PARAMETER;
  d::PortRef use = d::port_hold(port);
  if (!use.held()) return RPC_PORT_ERROR_IO_ERROR;
  rpc_port_parcel_s* p = take_parcel();
  int rc = p == nullptr ? RPC_PORT_ERROR_OUT_OF_MEMORY : RPC_PORT_ERROR_NONE;
  try {
    if (rc == RPC_PORT_ERROR_NONE) rc = read_port(port, p);
  } catch (const std::bad_alloc&) {
    rc = RPC_PORT_ERROR_OUT_OF_MEMORY;
  }
  // A call past its deadline, a cut or malformed frame leaves the stream at
  // an unknown place: the connection goes, and the disconnect follows on the
  // main loop.
  if (rc == RPC_PORT_ERROR_NONE && !d::parcel_bytes_valid(p->bytes.data(), p->bytes.size()))
    rc = RPC_PORT_ERROR_IO_ERROR;
  if (rc != RPC_PORT_ERROR_NONE) {
    if (p != nullptr) give_back(p);
    port->drop_connection();
    return rc == RPC_PORT_ERROR_OUT_OF_MEMORY ? rc : RPC_PORT_ERROR_IO_ERROR;
  }
  *parcel = p;
  return RPC_PORT_ERROR_NONE;
}

int rpc_port_parcel_send(rpc_port_parcel_h parcel, rpc_port_h port) {
  if (parcel == nullptr || port == nullptr || parcel->bytes.size() > rpcport::kMaxFrameSize)
    return RPC_PORT_ERROR_INVALID_PARAMETER;
  d::PortRef use = d::port_hold(port);
  if (!use.held()) return RPC_PORT_ERROR_IO_ERROR;
  long long deadline = deadline_from_now();
  std::uint32_t call = port->type == RPC_PORT_PORT_MAIN ? port->start_call(deadline) : 0;
  int rc = port->stream.send_frame(parcel->bytes.data(), parcel->bytes.size(), call, deadline);
  if (rc != RPC_PORT_ERROR_NONE) port->drop_connection();
  return rc;
}

int rpc_port_parcel_destroy(rpc_port_parcel_h parcel) {
  if (parcel == nullptr) return RPC_PORT_ERROR_INVALID_PARAMETER;
  give_back(parcel);
  return RPC_PORT_ERROR_NONE;
}

int rpc_port_parcel_get_raw(rpc_port_parcel_h parcel, const void** raw, size_t* size) {
  if (parcel == nullptr || raw == nullptr || size == nullptr) return RPC_PORT_ERROR_INVALID_PARAMETER;
  *raw = parcel->bytes.data();
  *size = parcel->bytes.size();
  return RPC_PORT_ERROR_NONE;
}

int rpc_port_parcel_write_int32(rpc_port_parcel_h parcel, int value) {
  if (parcel == nullptr) return RPC_PORT_ERROR_INVALID_PARAMETER;
  return append_u32(parcel, d::kTagInt32, static_cast<std::uint32_t>(value));
}

int rpc_port_parcel_write_bool(rpc_port_parcel_h parcel, bool value) {
  if (parcel == nullptr) return RPC_PORT_ERROR_INVALID_PARAMETER;
  std::uint8_t b = value ? 1 : 0;
  return append(parcel, d::kTagBool, &b, 1);
}

int rpc_port_parcel_write_string(rpc_port_parcel_h parcel, const char* value) {
  if (parcel == nullptr || value == nullptr) return RPC_PORT_ERROR_INVALID_PARAMETER;
  std::size_t len = std::strlen(value);
  if (len > rpcport::kMaxFrameSize) return RPC_PORT_ERROR_INVALID_PARAMETER;
  std::uint8_t le[4];
  put_u32le(le, static_cast<std::uint32_t>(len));
  return append(parcel, d::kTagString, le, sizeof le, value, len);
}

int rpc_port_parcel_write_array_count(rpc_port_parcel_h parcel, int count) {
  if (parcel == nullptr || count < 0) return RPC_PORT_ERROR_INVALID_PARAMETER;
  return append_u32(parcel, d::kTagArrayCount, static_cast<std::uint32_t>(count));
}

int rpc_port_parcel_write(rpc_port_parcel_h parcel, rpc_port_parcelable_t* parcelable, void* data) {
  if (parcel == nullptr || parcelable == nullptr || parcelable->to == nullptr)
    return RPC_PORT_ERROR_INVALID_PARAMETER;
  parcelable->to(parcel, data);
  return RPC_PORT_ERROR_NONE;
}

int rpc_port_parcel_read_int32(rpc_port_parcel_h parcel, int* value) {
  if (parcel == nullptr || value == nullptr) return RPC_PORT_ERROR_INVALID_PARAMETER;
  const std::uint8_t* p = peek_value(parcel, d::kTagInt32);
  if (p == nullptr) return RPC_PORT_ERROR_IO_ERROR;
  *value = get_i32le(p);
  parcel->pos += 5;
  return RPC_PORT_ERROR_NONE;
}

int rpc_port_parcel_read_bool(rpc_port_parcel_h parcel, bool* value) {
  if (parcel == nullptr || value == nullptr) return RPC_PORT_ERROR_INVALID_PARAMETER;
  const std::uint8_t* p = peek_value(parcel, d::kTagBool);
  if (p == nullptr) return RPC_PORT_ERROR_IO_ERROR;
  *value = *p != 0;
  parcel->pos += 2;
  return RPC_PORT_ERROR_NONE;
}

int rpc_port_parcel_read_string(rpc_port_parcel_h parcel, char** value) {
  if (parcel == nullptr || value == nullptr) return RPC_PORT_ERROR_INVALID_PARAMETER;
  const std::uint8_t* p = peek_value(parcel, d::kTagString);
  if (p == nullptr) return RPC_PORT_ERROR_IO_ERROR;
  std::uint32_t len = get_u32le(p);
  auto* copy = static_cast<char*>(std::malloc(static_cast<std::size_t>(len) + 1));
  if (copy == nullptr) return RPC_PORT_ERROR_OUT_OF_MEMORY;
  std::memcpy(copy, p + 4, len);
  copy[len] = '\0';
  *value = copy;
  parcel->pos += 5 + static_cast<std::size_t>(len);
  return RPC_PORT_ERROR_NONE;
}

int rpc_port_parcel_read_array_count(rpc_port_parcel_h parcel, int* count) {
  if (parcel == nullptr || count == nullptr) return RPC_PORT_ERROR_INVALID_PARAMETER;
  const std::uint8_t* p = peek_value(parcel, d::kTagArrayCount);
  if (p == nullptr) return RPC_PORT_ERROR_IO_ERROR;
  std::int32_t n = get_i32le(p);
  std::size_t rest = parcel->bytes.size() - (parcel->pos + 5);
  // Each element takes at least kMinValueSize bytes: a count the rest cannot
  // hold is a lie, and a reader must not size anything by it.
  if (n < 0 || static_cast<std::size_t>(n) > rest / d::kMinValueSize) return RPC_PORT_ERROR_IO_ERROR;
  *count = n;
  parcel->pos += 5;
  return RPC_PORT_ERROR_NONE;
}

int rpc_port_parcel_read(rpc_port_parcel_h parcel, rpc_port_parcelable_t* parcelable, void* data) {
  if (parcel == nullptr || parcelable == nullptr || parcelable->from == nullptr)
    return RPC_PORT_ERROR_INVALID_PARAMETER;
  parcelable->from(parcel, data);
  return RPC_PORT_ERROR_NONE;
}

}  // extern "C"
