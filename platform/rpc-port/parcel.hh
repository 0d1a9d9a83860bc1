// Parcel bytes: a sequence of tagged values, each one type byte and its data.
//   int32        tag 1, 4 bytes little-endian
//   bool         tag 2, 1 byte, 0 or 1
//   string       tag 3, 4-byte little-endian length, that many bytes, no NUL
//   array count  tag 4, 4 bytes little-endian, not negative
// Incoming bytes are checked whole before they become a parcel, so a reader
// never meets a value that runs past the end.
#ifndef RPC_PORT_PARCEL_HH
#define RPC_PORT_PARCEL_HH

#include <cstddef>
#include <cstdint>
#include "bytes.hh"
#include "rpc-port.h"

struct rpc_port_parcel_s {
  rpcport::detail::Bytes bytes;
  std::size_t pos = 0;  // next value to read
  // The parcel's own storage while bytes is a large frame's, handed over by
  // the stream it was read from.
  rpcport::detail::Bytes own;
};

namespace rpcport::detail {

enum Tag : std::uint8_t { kTagInt32 = 1, kTagBool = 2, kTagString = 3, kTagArrayCount = 4 };

// The smallest encoded value (a bool): bounds what an array count may claim.
constexpr std::size_t kMinValueSize = 2;

bool parcel_bytes_valid(const std::uint8_t* data, std::size_t size);

class Stream;
// The stream's whole front frame as a parcel, when it is well formed and
// memory allows; else null, the frame left where it is for a reader to meet
// the failure. Under the stream's read lock.
rpc_port_parcel_s* take_front_parcel(Stream& stream);

}  // namespace rpcport::detail

#endif  // RPC_PORT_PARCEL_HH
