// What every exchange of the bench carries: the request body, the answer the
// application builds, and the bytes of the stand-in's frames, so that the
// bare-socket programs send exactly what the library sends.
#ifndef ORVANE_BENCH_EXCHANGE_HH
#define ORVANE_BENCH_EXCHANGE_HH

#include <cJSON.h>
#include <rpc-port.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "ctl.hh"

namespace bench {

constexpr const char* kUri = "/light/1";
constexpr std::int32_t kReqId = 7;
constexpr std::int32_t kReqType = 1;

// A JSON object of about `size` bytes: eight members that the callback reads
// from ("brightness" and "power" first), then filler members.
std::string request_body(std::size_t size);
// The members of the notification: texts, or numbers where text is null.
// Printed formatted they make about 300 bytes, so the frame is about 345.
struct Member {
  const char* name;
  const char* text;
  double number;
};
extern const Member kNotifyMembers[8];
cJSON* notify_json();

// The answer built with cJSON directly: {"brightness": b, "power": power}.
cJSON* answer_json(int brightness, const char* power);

// A parcel's bytes as one frame, as the stand-in frames it: the header
// (length and call number), then the bytes.
std::string frame_of(rpc_port_parcel_h parcel);
// The frame of the stand-in's parcels for the request event, the
// send_notify call and the int reply.
std::string event_frame(const std::string& body);
std::string notify_frame(const char* text);
std::string reply_frame();

// Appends a frame of send_response(kReqId, true, kUri, text) to out, as the
// bare-socket programs write it.
void append_response_frame(std::string* out, const char* text);

// The body string inside an event frame's parcel (the eighth value); false
// when the bytes are not such a parcel.
bool event_body(const char* frame, std::size_t size, const char** body, std::size_t* len);

// Reads one frame from a blocking socket into buf (grown from the header,
// never zero-filled beyond that); false at end of stream.
bool read_frame(int fd, std::string* buf);

}  // namespace bench

#endif
