// Framing shared by both sides: a frame is an 8-byte header, the body's
// length and a call number, both little-endian, followed by the body.
//
// Call numbers keep replies with their calls: the proxy numbers every request
// it sends on a main port, the service stamps each frame it sends there with
// the number of the request it read last, and the proxy drops any frame whose
// number is not the one of the call waiting. Events, the handshake and the
// verdict carry 0.
//
// The first frame on a main port is the client's handshake (magic, version,
// with the callback port's descriptor attached); the service answers with a
// one-byte verdict frame.
#ifndef RPC_PORT_WIRE_HH
#define RPC_PORT_WIRE_HH

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "rpc-port-service.hh"

namespace rpcport::detail {

constexpr std::size_t kFrameHeaderSize = kFrameHeaderBytes;
constexpr std::uint8_t kHandshakeMagic[4] = {'R', 'P', 'C', 'P'};
constexpr std::uint8_t kProtocolVersion = 2;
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

inline void put_frame_header(std::uint8_t* p, std::uint32_t length, std::uint32_t call) {
  put_u32le(p, length);
  put_u32le(p + 4, call);
}

// RPC_PORT_DEBUG=1 in the environment at the first frame: one line per frame
// on stderr.
// Checked inline, since every frame asks: -1 until the first frame reads
// the switch.
extern std::atomic<int> g_tracing;
bool read_trace_switch();
inline bool tracing() {
  int on = g_tracing.load(std::memory_order_relaxed);
  return on < 0 ? read_trace_switch() : on == 1;
}
void trace_line(const char* side, const char* direction, const char* port, std::size_t size);
inline void trace_frame(const char* side, const char* direction, const char* port, std::size_t size) {
  if (tracing()) trace_line(side, direction, port, size);
}

// Microseconds on the monotonic clock: the base of every deadline.
long long now_us();

}  // namespace rpcport::detail

#endif  // RPC_PORT_WIRE_HH
