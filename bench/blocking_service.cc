// The blocking service of the large-body exchanges.
#include "blocking_service.hh"

#include <ftw.h>
#include <glib.h>
#include <poll.h>
#include <rpc-port-service.hh>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "exchange.hh"
#include "fd_message.hh"
#include "orvane_config.h"
#include "ov_wire.hh"
#include "stats.hh"

namespace bench {

namespace {

// Bytes 0 to 3 of a frame hold the body's length, little-endian, and bytes 4 to 7 the call's
// number; the offsets below rest on this.
constexpr std::size_t kHeader = rpcport::kFrameHeaderBytes;
constexpr std::size_t kHandshake = kHeader + 5;  // magic and version

// Works from the highest byte down: 00 01 00 00 gives 256. The unsigned cast keeps a byte of 0x80
// or more from sign-extending over the others.
std::uint32_t get_u32le(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(p[i]);
  return v;
}

void put_u32le(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

bool readable(int fd, int timeout_ms) {
  struct pollfd p = {fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) == 1;
}

// The handshake frame and the callback port's descriptor that comes with it.
int read_handshake(int fd) {
  char frame[kHandshake];
  rpcport::detail::FdMessage<1> msg(frame, sizeof frame);
  if (::recvmsg(fd, msg.get(), MSG_WAITALL | MSG_CMSG_CLOEXEC) != static_cast<ssize_t>(sizeof frame)) return -1;
  std::vector<rpcport::detail::UniqueFd> fds = msg.take_fds();
  // release() takes the descriptor out of its UniqueFd, which would close it on return; the caller
  // owns it from here.
  return fds.empty() ? -1 : fds.front().release();
}

// The method id, the parcel's first value (an int32: tag 1, 4 bytes).
std::int32_t method_of(const std::string& frame) {
  // The length is tested first, so the tag and value are read only when the body holds all 5
  // bytes. A body of 01 07 00 00 00 gives method 7.
  if (get_u32le(frame.data()) < 5 || frame[kHeader] != 1) return -1;
  return static_cast<std::int32_t>(get_u32le(frame.data() + kHeader + 1));
}

}  // namespace

BlockingService::BlockingService() : reply_(reply_frame()) {
  dir_ = std::string(g_get_tmp_dir()) + "/orvane-bench-XXXXXX";
  if (!mkdtemp(dir_.data())) std::abort();
  path_ = rpcport::socket_path(dir_, ORVANE_THING_SERVICE_APP_ID, ORVANE_PORT_NAME);
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
  if (::bind(listen_fd_, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 4) != 0) {
    std::fprintf(stderr, "bench: the blocking service cannot listen: %s\n", std::strerror(errno));
    std::exit(1);
  }
  bool_reply_ = frame_of(ovwire::make_bool_reply(false));
}

BlockingService::~BlockingService() {
  hang_up();
  for (int fd : {listen_fd_, main_fd_, callback_fd_})
    if (fd >= 0) ::close(fd);
  // FTW_DEPTH hands over a directory after its contents, without which remove() would fail on one
  // that is not empty; FTW_PHYS keeps symbolic links from being followed.
  nftw(
      dir_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 8,
      FTW_DEPTH | FTW_PHYS);
}

void BlockingService::hang_up() {
  for (int fd : {main_fd_, callback_fd_})
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

// The event is framed once and request() sends the same bytes each time. Its delegate number comes
// from the set_request_cb call answered during set_up; before that it is 0.
void BlockingService::set_body(const std::string& body) {
  ovwire::Delegate d{ovwire::kRequestDelegate, delegate_sequence_, false};
  event_ = frame_of(ovwire::make_request_event(d, kReqId, kUri, kReqType, body));
}

bool BlockingService::read_call(std::string* frame) { return read_frame(main_fd_, frame); }

// The reply a service gives each call, numbered as the call was; a
// set_request_cb call also names the delegate that events go to.
bool BlockingService::answer(const std::string& call) {
  std::int32_t method = method_of(call);
  if (method == ovwire::kSetRequestCb) {
    rpc_port_parcel_h parcel = nullptr;
    rpc_port_parcel_create_from_raw(&parcel, call.data() + kHeader, get_u32le(call.data()));
    ovwire::Request r;
    if (parcel && ovwire::decode_request(parcel, &r)) {
      delegate_sequence_ = r.delegate.sequence;
      registered_ = true;
    }
    if (parcel) rpc_port_parcel_destroy(parcel);
  }
  std::string& reply = method == ovwire::kIsUpdateReady ? bool_reply_ : reply_;
  // The kept frame is changed in place, so a reply needs no building; only the call's number
  // differs from one to the next.
  std::memcpy(reply.data() + 4, call.data() + 4, 4);
  return write_all(main_fd_, reply.data(), reply.size());
}

bool BlockingService::set_up(Ctl* ctl, int timeout_ms) {
  if (!readable(listen_fd_, timeout_ms)) return false;
  main_fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (main_fd_ < 0 || (callback_fd_ = read_handshake(main_fd_)) < 0) return false;
  char verdict[kHeader + 1] = {};
  put_u32le(verdict, 1);
  verdict[kHeader] = 1;  // accepted
  if (!write_all(main_fd_, verdict, sizeof verdict)) return false;
  // The calls of start-up until the application says it is ready.
  const std::int64_t deadline = now_ns() + std::int64_t{timeout_ms} * 1000000;
  while (ctl->peek().find('\n') == std::string::npos) {
    if (now_ns() > deadline) return false;
    struct pollfd p[2] = {{main_fd_, POLLIN, 0}, {ctl->fd(), POLLIN, 0}};
    // The 100 ms limit brings the loop back to the deadline test when nothing arrives. After an
    // interrupted poll both revents are still 0, so it simply goes round again.
    if (::poll(p, 2, 100) < 0 && errno != EINTR) return false;
    if (p[1].revents) ctl->pump();
    if (p[0].revents && (!read_call(&call_) || !answer(call_))) return false;
  }
  // False when the application got ready without a set_request_cb call that could be decoded:
  // there would be no delegate to send events to.
  return registered_;
}

bool BlockingService::request(std::vector<double>* lat_us) {
  const std::int64_t t0 = now_ns();
  if (!write_all(callback_fd_, event_.data(), event_.size()) || !read_call(&call_)) return false;
  // The clock stops when the application's call has arrived whole; checking its method and
  // replying to it are not timed.
  lat_us->push_back((now_ns() - t0) / 1e3);
  if (method_of(call_) != ovwire::kSendResponse) return false;
  return answer(call_);
}

}  // namespace bench
