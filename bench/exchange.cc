// Bodies, answers and frame bytes shared by the library's exchange and the
// bare-socket ones.
#include "exchange.hh"

#include <rpc-port-service.hh>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "ov_wire.hh"
#include "stats.hh"

namespace bench {

namespace {

// The stand-in's frame header: the body's length first, 4 bytes
// little-endian, then its call number, which the bare-socket programs leave 0.
constexpr std::size_t kHeader = rpcport::kFrameHeaderBytes;

// Shifts make the order independent of the host: 0x01020304 is stored as 04 03 02 01.
void put_u32le(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

std::uint32_t get_u32le(const char* p) {
  std::uint32_t v = 0;
  // Runs from the last byte down so that p[3] ends up highest. The unsigned cast keeps a byte like
  // 0xff from spreading its sign into the upper bits.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(p[i]);
  return v;
}

void put_int(std::string* out, std::int32_t v) {
  // Tag 1 and four value bytes: 5 becomes 01 05 00 00 00.
  char b[5] = {1};
  put_u32le(b + 1, static_cast<std::uint32_t>(v));
  out->append(b, 5);
}

void put_string(std::string* out, const char* s, std::size_t len) {
  // Tag 3, the length, then the text without a terminator, so "on" takes 5 + 2 = 7 bytes.
  char b[5] = {3};
  put_u32le(b + 1, static_cast<std::uint32_t>(len));
  out->append(b, 5);
  out->append(s, len);
}

// Size of the parcel value at p (its tag included), 0 when it is not whole.
std::size_t value_size(const char* p, std::size_t left) {
  // No value is shorter than 2 bytes, so past this test the tag can be read and tag 2 needs no
  // further check.
  if (left < 2) return 0;
  switch (p[0]) {
    case 1:
    case 4:
      return left >= 5 ? 5 : 0;
    case 2:
      return 2;
    case 3:
      // left >= 5 comes first so that left - 5 cannot wrap. The length is held against that
      // instead of being added to 5, a sum that could wrap in 32 bits.
      return left >= 5 && get_u32le(p + 1) <= left - 5 ? 5 + get_u32le(p + 1) : 0;
    default:
      return 0;
  }
}

}  // namespace

std::string request_body(std::size_t size) {
  std::string body =
      "{\"brightness\":40,\"power\":\"on\",\"color\":\"#ff8800\",\"mode\":\"evening-comfort-warm\","
      "\"name\":\"living-room-ceiling-lamp-01\",\"temperature\":2700.5,"
      "\"schedule\":\"mon-fri 06:30-07:45, 18:00-23:30; sat-sun 08:00-23:59\","
      "\"updated\":\"2026-12-21T10:30:00.000Z by the wall switch near the front door of the hall\"";
  // A filler member is 37 bytes while i has up to six digits, and 40 leaves room for one and the
  // brace. A body that gets filler therefore ends 3 to 39 bytes short of size; a small size just
  // gets the fixed part.
  for (int i = 0; body.size() + 40 < size; ++i) {
    char member[64];
    std::snprintf(member, sizeof member, ",\"fill%06d\":\"abcdefghijklmnopqrstu\"", i);
    body += member;
  }
  return body + "}";
}

// A null text marks a number; beside a text the 0 is not used.
const Member kNotifyMembers[8] = {
    {"brightness", nullptr, 41},
    {"power", "on", 0},
    {"color", "#ff8800", 0},
    {"mode", "evening-comfort-warm", 0},
    {"name", "living-room-ceiling-lamp-0001", 0},
    {"temperature", nullptr, 2700.5},
    {"schedule", "mon-fri 06:30-07:45, 18:00-23:30; sat-sun 08:00-23:59", 0},
    {"updated", "2026-12-21T10:30:00.000Z by the wall switch near the front door of the hall", 0},
};

// The caller owns the tree and deletes it.
cJSON* notify_json() {
  cJSON* object = cJSON_CreateObject();
  for (const Member& m : kNotifyMembers) {
    if (m.text)
      cJSON_AddStringToObject(object, m.name, m.text);
    else
      cJSON_AddNumberToObject(object, m.name, m.number);
  }
  return object;
}

cJSON* answer_json(int brightness, const char* power) {
  cJSON* answer = cJSON_CreateObject();
  cJSON_AddNumberToObject(answer, "brightness", brightness);
  cJSON_AddStringToObject(answer, "power", power ? power : "");
  return answer;
}

// Takes the parcel over: its bytes are copied out before it is destroyed, and the caller must not
// use it again.
std::string frame_of(rpc_port_parcel_h parcel) {
  const void* raw = nullptr;
  std::size_t size = 0;
  rpc_port_parcel_get_raw(parcel, &raw, &size);
  std::string frame(kHeader, '\0');
  put_u32le(frame.data(), static_cast<std::uint32_t>(size));
  frame.append(static_cast<const char*>(raw), size);
  rpc_port_parcel_destroy(parcel);
  return frame;
}

std::string event_frame(const std::string& body) {
  ovwire::Delegate d{ovwire::kRequestDelegate, 1, false};
  return frame_of(ovwire::make_request_event(d, kReqId, kUri, kReqType, body));
}

std::string notify_frame(const char* text) {
  rpc_port_parcel_h p = nullptr;
  rpc_port_parcel_create(&p);
  rpc_port_parcel_write_int32(p, ovwire::kSendNotify);
  rpc_port_parcel_write_string(p, kUri);
  rpc_port_parcel_write_string(p, text);
  return frame_of(p);
}

std::string reply_frame() { return frame_of(ovwire::make_int_reply(0)); }

void append_response_frame(std::string* out, const char* text) {
  std::size_t uri_len = std::strlen(kUri), text_len = std::strlen(text);
  // An offset and not a pointer, because the appends may move the string's storage. The length is
  // written last, when it is known.
  std::size_t start = out->size();
  out->append(kHeader, '\0');
  put_int(out, ovwire::kSendResponse);
  put_int(out, kReqId);
  out->append("\x02\x01", 2);
  put_string(out, kUri, uri_len);
  put_string(out, text, text_len);
  put_u32le(out->data() + start, static_cast<std::uint32_t>(out->size() - start - kHeader));
}

// On success body points into frame and has no terminator, so it lasts only as long as the frame's
// bytes stay put. On failure neither output is written.
bool event_body(const char* frame, std::size_t size, const char** body, std::size_t* len) {
  if (size < kHeader) return false;
  const char* p = frame + kHeader;
  std::size_t left = size - kHeader;
  // Seven values stand ahead of the body. Each has to be sized to find the next, and a cut-off
  // value or unknown tag ends the search.
  for (int i = 0; i < 7; ++i) {
    std::size_t n = value_size(p, left);
    if (n == 0) return false;
    p += n;
    left -= n;
  }
  if (value_size(p, left) == 0 || p[0] != 3) return false;
  *len = get_u32le(p + 1);
  *body = p + 5;
  return true;
}

bool read_frame(int fd, std::string* buf) {
  std::size_t have = 0, want = kHeader;
  bool sized = false;
  // The buffer grows and never shrinks, so a reused string soon stops allocating. Its size() is
  // the room for reading, not the frame's length.
  if (buf->size() < 4096) buf->resize(4096);
  for (;;) {
    // have stays below want, and want within the buffer, so this never asks for 0 bytes, whose
    // result would look like a closed peer.
    ssize_t n = ::recv(fd, buf->data() + have, buf->size() - have, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    have += static_cast<std::size_t>(n);
    // The header may arrive in pieces, so the length is read once all of it is there.
    if (!sized && have >= kHeader) {
      want = kHeader + get_u32le(buf->data());
      if (buf->size() < want) buf->resize(want);
      sized = true;
    }
    // Bytes beyond the frame make the read fail, as they are not kept for a next call; the peer
    // must send one frame at a time.
    if (sized && have >= want) return have == want;
  }
}

}  // namespace bench
