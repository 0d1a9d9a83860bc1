// Framing shared by both sides: a frame is a 4-byte little-endian body length
// followed by the body. The first frame on a main port is the client's
// handshake (magic, version, with the callback port's descriptor attached);
// the service answers with a one-byte verdict frame.
#ifndef RPC_PORT_WIRE_HH
#define RPC_PORT_WIRE_HH

#include <cstddef>
#include <cstdint>

namespace rpcport::detail {

constexpr std::size_t kFrameHeaderSize = 4;
constexpr std::uint8_t kHandshakeMagic[4] = {'R', 'P', 'C', 'P'};
constexpr std::uint8_t kProtocolVersion = 1;
constexpr std::size_t kHandshakeBodySize = sizeof(kHandshakeMagic) + 1;
constexpr std::uint8_t kVerdictReject = 0;
constexpr std::uint8_t kVerdictAccept = 1;

inline void put_u32le(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline std::uint32_t get_u32le(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// RPC_PORT_DEBUG=1 in the environment: one line per frame on stderr.
void trace_frame(const char* side, const char* direction, const char* port, std::size_t size);

}  // namespace rpcport::detail

#endif  // RPC_PORT_WIRE_HH
