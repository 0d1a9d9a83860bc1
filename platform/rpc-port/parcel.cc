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
#include "spares.hh"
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

rpc_port_parcel_s* take_front_parcel(Stream& stream) {
  if (!parcel_bytes_valid(stream.front_body(), stream.front_size())) return nullptr;
  Spares& s = spares();
  rpc_port_parcel_s* parcel = take_parcel(s);
  if (parcel == nullptr) return nullptr;
  try {
    stream.take_frame(&parcel->bytes, nullptr, &parcel->own);
  } catch (const std::bad_alloc&) {
    give_back(s, parcel);
    return nullptr;
  }
  return parcel;
}

}  // namespace rpcport::detail

using rpcport::detail::get_u32le;
using rpcport::detail::put_u32le;
namespace d = rpcport::detail;

namespace {

// The next value's payload when it carries tag and its fixed part (fixed
// bytes after the tag) fits, else null (nothing moves). Every parcel's bytes
// are well formed: checked whole when they come from outside, and written
// only by the writers below; what is left to check is the tag and, as
// defence, the bounds.
const std::uint8_t* peek_value(const rpc_port_parcel_s* parcel, std::uint8_t tag, std::size_t fixed) {
  std::size_t size = parcel->bytes.size(), pos = parcel->pos;
  const std::uint8_t* data = parcel->bytes.data();
  if (pos >= size || data[pos] != tag || size - pos - 1 < fixed) return nullptr;
  return data + pos + 1;
}

std::int32_t get_i32le(const std::uint8_t* p) { return static_cast<std::int32_t>(get_u32le(p)); }

int append(rpc_port_parcel_h parcel, std::uint8_t tag, const void* data, std::size_t size,
           const void* extra = nullptr, std::size_t extra_size = 0) {
  // Room for the whole value at once, so that a failure appends nothing.
  std::uint8_t* p = parcel->bytes.extend(1 + size + extra_size);
  if (p == nullptr) return RPC_PORT_ERROR_OUT_OF_MEMORY;
  p[0] = tag;
  std::memcpy(p + 1, data, size);
  if (extra_size > 0) std::memcpy(p + 1 + size, extra, extra_size);
  return RPC_PORT_ERROR_NONE;
}

int append_u32(rpc_port_parcel_h parcel, std::uint8_t tag, std::uint32_t v) {
  std::uint8_t le[4];
  put_u32le(le, v);
  return append(parcel, tag, le, sizeof le);
}

int new_parcel(d::Spares& spares, rpc_port_parcel_h* out, const std::uint8_t* bytes, std::size_t size) {
  rpc_port_parcel_s* parcel = d::take_parcel(spares);
  if (parcel == nullptr) return RPC_PORT_ERROR_OUT_OF_MEMORY;
  if (!parcel->bytes.assign(bytes, size)) {
    d::give_back(spares, parcel);
    return RPC_PORT_ERROR_OUT_OF_MEMORY;
  }
  *out = parcel;
  return RPC_PORT_ERROR_NONE;
}

long long deadline_from_now() { return d::now_us() + ORVANE_CALL_TIMEOUT_MS * 1000LL; }

// A main port reads within the deadline of the call in progress and takes
// only frames of that call; a callback port takes the next frame.
// A large frame becomes the parcel's bytes in the storage it was read into.
int read_port(rpc_port_h port, rpc_port_parcel_s* parcel) {
  if (port->type != RPC_PORT_PORT_MAIN)
    return port->stream.read_frame(&parcel->bytes, d::kAnyCall, deadline_from_now(), &parcel->own);
  long long deadline = port->call_deadline_us.load(std::memory_order_relaxed);
  if (deadline == 0) deadline = deadline_from_now();
  return port->stream.read_frame(&parcel->bytes, port->call.load(std::memory_order_relaxed), deadline,
                                 &parcel->own);
}

}  // namespace

extern "C" {

int rpc_port_parcel_create(rpc_port_parcel_h* parcel) {
  if (parcel == nullptr) return RPC_PORT_ERROR_INVALID_PARAMETER;
  return new_parcel(d::spares(), parcel, nullptr, 0);
}

int rpc_port_parcel_create_from_raw(rpc_port_parcel_h* parcel, const void* raw, size_t size) {
  if (parcel == nullptr || (raw == nullptr && size > 0) || size > rpcport::kMaxFrameSize)
    return RPC_PORT_ERROR_INVALID_PARAMETER;
  auto* p = static_cast<const std::uint8_t*>(raw);
  if (!d::parcel_bytes_valid(p, size)) return RPC_PORT_ERROR_INVALID_PARAMETER;
  return new_parcel(d::spares(), parcel, p, size);
}

int rpc_port_parcel_create_from_port(rpc_port_parcel_h* parcel, rpc_port_h port) {
  if (parcel == nullptr || port == nullptr) return RPC_PORT_ERROR_INVALID_PARAMETER;
  d::PortRef use = d::port_hold(port);
  if (!use.held()) return RPC_PORT_ERROR_IO_ERROR;
  // The event being dispatched, read and checked already.
  if (port->handed.load(std::memory_order_relaxed) != nullptr) {
    if (rpc_port_parcel_s* handed = port->handed.exchange(nullptr, std::memory_order_acq_rel)) {
      *parcel = handed;
      return RPC_PORT_ERROR_NONE;
    }
  }
  d::Spares& spares = d::spares();
  rpc_port_parcel_s* p = d::take_parcel(spares);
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
    if (p != nullptr) d::give_back(spares, p);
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
  d::give_back(d::spares(), parcel);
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
  const std::uint8_t* p = peek_value(parcel, d::kTagInt32, 4);
  if (p == nullptr) return RPC_PORT_ERROR_IO_ERROR;
  *value = get_i32le(p);
  parcel->pos += 5;
  return RPC_PORT_ERROR_NONE;
}

int rpc_port_parcel_read_bool(rpc_port_parcel_h parcel, bool* value) {
  if (parcel == nullptr || value == nullptr) return RPC_PORT_ERROR_INVALID_PARAMETER;
  const std::uint8_t* p = peek_value(parcel, d::kTagBool, 1);
  if (p == nullptr) return RPC_PORT_ERROR_IO_ERROR;
  *value = *p != 0;
  parcel->pos += 2;
  return RPC_PORT_ERROR_NONE;
}

int rpc_port_parcel_read_string(rpc_port_parcel_h parcel, char** value) {
  if (parcel == nullptr || value == nullptr) return RPC_PORT_ERROR_INVALID_PARAMETER;
  const std::uint8_t* p = peek_value(parcel, d::kTagString, 4);
  if (p == nullptr) return RPC_PORT_ERROR_IO_ERROR;
  std::uint32_t len = get_u32le(p);
  if (len > parcel->bytes.size() - parcel->pos - 5) return RPC_PORT_ERROR_IO_ERROR;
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
  const std::uint8_t* p = peek_value(parcel, d::kTagArrayCount, 4);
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
