// Proxy and service over real sockets: connecting, verdicts, requests and
// replies, events, broken frames, hang-ups and teardown from handlers.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "orvane_config.h"
#include "rpc-port-service.hh"
#include "rpc-port.h"
#include "fd_passing.hh"
#include "rpc_port_harness.hh"

namespace {

using rpt::Parcel;
using rpt::TestProxy;
using rpt::TestService;

// Returns the parcel's body alone, with no length in front, which is the form TestService records
// requests in. The bytes are copied into a string because the raw pointer comes from a parcel that
// is released when this function returns.
std::string parcel_bytes(std::initializer_list<int> ints) {
  Parcel p = rpt::make_parcel(ints);
  const void* raw = nullptr;
  size_t size = 0;
  rpc_port_parcel_get_raw(p.get(), &raw, &size);
  return std::string(static_cast<const char*>(raw), size);
}

// Puts the length header in front of the body, giving what goes on the wire. An int32 takes 5
// bytes in a parcel, so frame_of({1, 10}) announces a body of 10. Results can be joined with + to
// put several frames into one write, or followed by a bad header.
std::string frame_of(std::initializer_list<int> ints) {
  std::string body = parcel_bytes(ints);
  return rpt::frame_header(static_cast<std::uint32_t>(body.size())) + body;
}

// The helpers reach the service through service_, so a test must call start() before any of them,
// and needs a connection before the ones that send.
class RpcPortConnection : public rpt::PairTest {
 protected:
  // Replies [0, value + 1] to each request [value].
  void reply_incremented() {
    // The leading 0 is a marker the request test checks apart from the value: a request of [2] is
    // answered with [0, 3].
    service_->set_on_request([](rpcport::Connection& c, rpc_port_parcel_h p) {
      Parcel reply = rpt::make_parcel({0, rpt::first_int(p) + 1});
      c.send_main(reply.get());
    });
  }
  // One round trip: the send, then a blocking read on the same port. The read is tried even when
  // the send failed, but the send's error is the one returned. On a failed read p is still null,
  // so the caller's reply ends up empty, not holding an older parcel.
  int call(int value, Parcel* reply) {
    Parcel req = rpt::make_parcel({value});
    int rc = rpc_port_parcel_send(req.get(), proxy_.main_port);
    rpc_port_parcel_h p = nullptr;
    int read = rpc_port_parcel_create_from_port(&p, proxy_.main_port);
    reply->reset(p);
    return rc != 0 ? rc : read;
  }
  bool send_event(std::initializer_list<int> ints) {
    Parcel ev = rpt::make_parcel(ints);
    return send_parcel(ev.get());
  }
  // The lambda writes rc by reference and rc is read straight after, so with_connection must have
  // finished with the lambda when it returns. Starting at -1 makes a lambda that never ran count
  // as a failed send.
  bool send_parcel(rpc_port_parcel_h ev) {
    int rc = -1;
    service_->with_connection([&](rpcport::Connection& c) { rc = c.send_callback(ev); });
    return rc == 0;
  }
  // The bytes go out exactly as given, with no header added, so a test can send several frames at
  // once, half a frame or a false length. The flag picks the main port or the callback port.
  bool send_raw(bool main, const std::string& bytes) {
    int rc = -1;
    service_->with_connection([&](rpcport::Connection& c) {
      rc = main ? c.send_raw_main(bytes.data(), bytes.size())
                : c.send_raw_callback(bytes.data(), bytes.size());
    });
    return rc == 0;
  }
};

// Covers a socket file that doesn't exist and then one that exists with nobody behind it. Both
// must fail in connect() itself.
TEST_F(RpcPortConnection, NoServiceListeningIsAnIoError) {
  EXPECT_EQ(proxy_.connect(), RPC_PORT_ERROR_IO_ERROR);
  // A stale socket file is no service either.
  start();
  std::string path = service_->path();
  service_->stop();
  // Binding creates the file and closing the descriptor does not remove it. As listen() was never
  // called, the path is there but refuses connections. The bind also shows that stop() took the
  // service's own file away, since bind fails on an existing path.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
  EXPECT_EQ(proxy_.connect(), RPC_PORT_ERROR_IO_ERROR);
  // The error has been returned already, so turning the loop must not report the same failure
  // again as an event.
  rpt::loop_for(20);
  EXPECT_EQ(proxy_.rejected + proxy_.connected, 0);
}

// Each name is tried as the application id and as the port name, since both become part of the
// socket's path. The list holds path steps, a separator, an empty name and a space.
TEST_F(RpcPortConnection, UnsafeNamesAreRefusedWithoutTouchingFiles) {
  const char* bad[] = {"..", ".", "a/b", "", "../x", "a b"};
  for (const char* name : bad) {
    EXPECT_EQ(proxy_.connect(name, TestService::kPort), RPC_PORT_ERROR_INVALID_PARAMETER) << name;
    EXPECT_EQ(proxy_.connect(TestService::kAppId, name), RPC_PORT_ERROR_INVALID_PARAMETER) << name;
    int error = 0;
    rpt::LoopThread t;
    EXPECT_EQ(rpcport::Service::listen(name, "p", {}, t.ctx(), &error), nullptr);
    EXPECT_EQ(error, RPC_PORT_ERROR_INVALID_PARAMETER) << name;
  }
  EXPECT_EQ(rpc_port_proxy_connect(proxy_.handle(), nullptr, "p"), RPC_PORT_ERROR_INVALID_PARAMETER);
  // The directory is read after all the refused calls, so a socket or any other file left by one
  // of them would show up here.
  GDir* d = g_dir_open(dir_.path().c_str(), 0, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(g_dir_read_name(d), nullptr);  // still empty
  g_dir_close(d);
}

TEST_F(RpcPortConnection, AcceptGivesBothPortsAndTheServiceSeesTheClient) {
  start();
  connect_and_wait();
  EXPECT_EQ(proxy_.endpoint, TestService::kAppId);
  EXPECT_EQ(proxy_.port_name, TestService::kPort);
  ASSERT_NE(proxy_.main_port, nullptr);
  // Asking the proxy for its main port must give the same handle the connected handler received,
  // not a second one for the same socket.
  rpc_port_h main = nullptr;
  ASSERT_EQ(rpc_port_proxy_get_port(proxy_.handle(), RPC_PORT_PORT_MAIN, &main), 0);
  EXPECT_EQ(main, proxy_.main_port);
  ASSERT_NE(proxy_.callback_port(), nullptr);
  EXPECT_NE(proxy_.callback_port(), proxy_.main_port);
  // Proxy and service live in this one process, so the client's credentials are the test's own
  // user and process ids.
  rpcport::PeerCredentials creds = service_->last_credentials();
  EXPECT_EQ(creds.uid, geteuid());
  EXPECT_EQ(creds.pid, getpid());
  EXPECT_EQ(service_->connects(), 1);
  // Pending or up: a second connect is refused and nothing new starts.
  EXPECT_EQ(proxy_.connect(), RPC_PORT_ERROR_INVALID_PARAMETER);
  rpt::loop_for(20);
  EXPECT_EQ(service_->connects(), 1);
  EXPECT_EQ(proxy_.connected, 1);
}

// Neither level of nested/rt exists yet, so listening has to create both. The variable is set
// before start() because the service works out its path when it begins to listen.
TEST_F(RpcPortConnection, ListenCreatesAPrivateDirectory) {
  std::string sub = dir_.path() + "/nested/rt";
  setenv("RPC_PORT_RUNTIME_DIR", sub.c_str(), 1);
  start();
  struct stat st;
  ASSERT_EQ(stat(sub.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(service_->path(), rpcport::socket_path(sub, TestService::kAppId, TestService::kPort));
  connect_and_wait();
  // Destroying the service must also remove its socket file, or the name would be left behind as a
  // stale one.
  service_.reset();
  EXPECT_NE(access(rpcport::socket_path(sub, TestService::kAppId, TestService::kPort).c_str(), F_OK), 0);
}

// The second service is built with the same default names as the first, and reports its failure
// through listening() and error().
TEST_F(RpcPortConnection, ASecondServiceCannotTakeALiveName) {
  start();
  TestService second;
  EXPECT_FALSE(second.listening());
  EXPECT_EQ(second.error(), RPC_PORT_ERROR_IO_ERROR);
  // The live one still serves, and its probe did not count as a client.
  connect_and_wait();
  EXPECT_EQ(service_->connects(), 1);
}

// connect() succeeds even here: it only starts the attempt, and the verdict comes later as an
// event. After a rejection the proxy is idle again, so the second connect() is allowed, unlike one
// made while pending or connected.
TEST_F(RpcPortConnection, RejectGivesARejectedEventAndAllowsAnotherTry) {
  start(TestService::Verdict::kReject);
  ASSERT_EQ(proxy_.connect(), RPC_PORT_ERROR_NONE);
  ASSERT_TRUE(rpt::loop_until([&] { return proxy_.rejected == 1; }));
  EXPECT_EQ(proxy_.connected, 0);
  EXPECT_EQ(proxy_.endpoint, TestService::kAppId);
  EXPECT_TRUE(rpt::loop_until([&] { return service_->disconnects() == 1; }));
  EXPECT_EQ(proxy_.connect(), RPC_PORT_ERROR_NONE);
  EXPECT_TRUE(rpt::loop_until([&] { return proxy_.rejected == 2; }));
  // For the proxy a rejection is not a disconnect, although the service counts the end of the same
  // connection as one.
  EXPECT_EQ(proxy_.disconnected, 0);
}

// The override makes the peer appear to belong to user 4242, so connect() refuses it at once and
// the service never hears of a client. It takes a pointer to a local, and must be cleared before
// the ordinary connection at the end can succeed.
TEST_F(RpcPortConnection, UntrustedServiceIsRefused) {
  start();
  uid_t stranger = 4242;
  rpcport::override_peer_uid_for_testing(&stranger);
  EXPECT_EQ(proxy_.connect(), RPC_PORT_ERROR_PERMISSION_DENIED);
  rpcport::override_peer_uid_for_testing(nullptr);
  rpt::loop_for(20);
  EXPECT_EQ(service_->connects(), 0);
  connect_and_wait();
}

// Two calls on one connection, 2 giving 3 and 40 giving 41, show that a reply is fully consumed
// and leaves nothing in front of the next.
TEST_F(RpcPortConnection, RequestAndReplyOnTheMainPort) {
  start();
  reply_incremented();
  connect_and_wait();
  for (int v : {2, 40}) {
    Parcel reply;
    ASSERT_EQ(call(v, &reply), 0);
    int marker = -1, value = -1;
    EXPECT_EQ(rpc_port_parcel_read_int32(reply.get(), &marker), 0);
    EXPECT_EQ(rpc_port_parcel_read_int32(reply.get(), &value), 0);
    EXPECT_EQ(marker, 0);
    EXPECT_EQ(value, v + 1);
  }
  EXPECT_EQ(service_->requests().size(), 2u);
  EXPECT_EQ(service_->requests()[1], parcel_bytes({40}));
}

TEST_F(RpcPortConnection, LargeRequestBodyTravels) {
  start();
  connect_and_wait();
  std::string body(1024 * 1024, 'j');
  Parcel req = rpt::make_parcel({3});
  rpc_port_parcel_write_string(req.get(), body.c_str());
  ASSERT_EQ(rpc_port_parcel_send(req.get(), proxy_.main_port), 0);
  ASSERT_TRUE(service_->wait_requests(1));
  // The int takes 5 bytes and the string 5 more besides its text, so the body is 10 + 1048576 =
  // 1048586 bytes.
  EXPECT_EQ(service_->requests()[0].size(), 5 + 5 + body.size());
  const void* raw = nullptr;
  size_t size = 0;
  rpc_port_parcel_get_raw(req.get(), &raw, &size);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of a megabyte each.
  EXPECT_TRUE(service_->requests()[0] == std::string(static_cast<const char*>(raw), size));
}

// One write can wake the reader once for three frames, and each must still give its own event.
// event_values holds the first int of each parcel, hence 1, 1, 1 and not 10, 11, 12. The extra
// turns of the loop would reveal a fourth event.
TEST_F(RpcPortConnection, OneReceivedEventPerParcelEvenInOneWrite) {
  start();
  connect_and_wait();
  ASSERT_TRUE(send_raw(false, frame_of({1, 10}) + frame_of({1, 11}) + frame_of({1, 12})));
  ASSERT_TRUE(rpt::loop_until([&] { return proxy_.received == 3; }));
  rpt::loop_for(30);
  EXPECT_EQ(proxy_.received, 3);
  EXPECT_EQ(proxy_.event_values, (std::vector<int>{1, 1, 1}));
  ASSERT_TRUE(send_event({1, 13}));
  EXPECT_TRUE(rpt::loop_until([&] { return proxy_.received == 4; }));
}

// A big frame is handed over in the storage it was read into; what came in
// the same read after it must still arrive whole and in order.
TEST_F(RpcPortConnection, ABigEventAndTheSmallOnesAfterItInOneWrite) {
  start();
  connect_and_wait();
  Parcel big = rpt::make_parcel({20});
  rpc_port_parcel_write_string(big.get(), std::string(1024 * 1024, 'b').c_str());
  const void* raw = nullptr;
  size_t size = 0;
  rpc_port_parcel_get_raw(big.get(), &raw, &size);
  std::string bytes = rpt::frame_header(static_cast<std::uint32_t>(size)) +
                      std::string(static_cast<const char*>(raw), size);
  // Sent from a thread: the writes wait for this thread's loop to read.
  std::atomic<int> sent{0};
  std::thread sender([&] {
    // A round is five frames, big, 21, 22, big, 23, so two rounds make the ten events awaited
    // below. The second round begins with a big frame right behind a small one. sent counts whole
    // rounds, not frames.
    for (int round = 0; round < 2; ++round)
      sent += send_raw(false, bytes + frame_of({21}) + frame_of({22}) + bytes + frame_of({23}));
  });
  bool all = rpt::loop_until([&] { return proxy_.received == 10; });
  // Joined before any assertion that can return, because destroying a thread that is still
  // joinable ends the process.
  sender.join();
  EXPECT_EQ(sent.load(), 2);
  ASSERT_TRUE(all);
  EXPECT_EQ(proxy_.event_values, (std::vector<int>{20, 21, 22, 20, 23, 20, 21, 22, 20, 23}));
  EXPECT_EQ(proxy_.disconnected, 0);
}

// Frames on both sides of the size up to which a frame is joined into one
// write, more of them than the socket holds: the writer waits for room, and
// every frame arrives whole, in order.
TEST_F(RpcPortConnection, SmallAndLargerFramesThroughAFullSocketArriveWholeInOrder) {
  start();
  connect_and_wait();
  // The five neighbouring lengths catch an error of one byte on either side of the limit. With 10
  // bytes of int and string overhead the bodies run from 10 to 4010 bytes. 900 events use the nine
  // lengths 100 times each, about 1.4 MB in all.
  const std::size_t lengths[] = {0, 1, 100, 2028, 2029, 2030, 2031, 2032, 4000};
  constexpr int kEvents = 900;
  std::atomic<int> sent{0};
  std::thread sender([&] {
    for (int i = 0; i < kEvents; ++i) {
      Parcel ev = rpt::make_parcel({i});
      rpc_port_parcel_write_string(ev.get(), std::string(lengths[i % std::size(lengths)], 'f').c_str());
      if (send_parcel(ev.get())) ++sent;
    }
  });
  bool all = rpt::loop_until([&] { return proxy_.received == kEvents; });
  sender.join();
  EXPECT_EQ(sent.load(), kEvents);
  ASSERT_TRUE(all);
  // Each event carries its index as its first int, so a lost, repeated or swapped frame makes the
  // list differ from 0 to 899.
  std::vector<int> expected(kEvents);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(proxy_.event_values, expected);
  EXPECT_EQ(proxy_.disconnected, 0);
}

// The handler leaves the first two parcels unread. If they stayed in the port, the read for the
// third event would return a 1; the list must hold 7 alone.
TEST_F(RpcPortConnection, UnreadEventsAreDroppedNotRepeated) {
  start();
  connect_and_wait();
  proxy_.read_on_received = false;
  ASSERT_TRUE(send_raw(false, frame_of({1}) + frame_of({1})));
  ASSERT_TRUE(rpt::loop_until([&] { return proxy_.received == 2; }));
  rpt::loop_for(30);
  EXPECT_EQ(proxy_.received, 2);
  proxy_.read_on_received = true;
  ASSERT_TRUE(send_event({7}));
  ASSERT_TRUE(rpt::loop_until([&] { return proxy_.received == 3; }));
  EXPECT_EQ(proxy_.event_values, std::vector<int>{7});
}

// The hang-up can be noticed together with the event still waiting in the socket. Waiting for the
// disconnect and then checking received, with no more turns of the loop, shows that the event was
// delivered first.
TEST_F(RpcPortConnection, EventsSentBeforeAHangUpStillArrive) {
  start();
  connect_and_wait();
  ASSERT_TRUE(send_event({1, 5}));
  service_->with_connection([](rpcport::Connection& c) { c.close(); });
  ASSERT_TRUE(rpt::loop_until([&] { return proxy_.disconnected == 1; }));
  EXPECT_EQ(proxy_.received, 1);
  EXPECT_EQ(proxy_.event_values, std::vector<int>{1});
  EXPECT_TRUE(rpt::loop_until([&] { return service_->disconnects() == 1; }));
}

// Broken frames from the service: the read fails at once (nothing waits for,
// or allocates, the announced 4 GiB) and the connection goes.
TEST_F(RpcPortConnection, BrokenFramesOnTheMainPortDropTheConnection) {
  // The second case sends only a header, one above the largest length allowed, so the length alone
  // must end the read. The last one announces 100 bytes but brings 5; that can still be a slow
  // sender until the connection closes, hence hang_up.
  struct Case {
    const char* name;
    std::string bytes;
    bool hang_up;
  } cases[] = {
      {"oversized length", rpt::frame_header(0xFFFFFFF0u) + "xxxx", false},
      {"just over the limit", rpt::frame_header(rpcport::kMaxFrameSize + 1), false},
      {"not a parcel", rpt::frame_header(7) + "garbage", false},
      {"truncated then hang-up", rpt::frame_header(100) + "short", true},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The count keeps growing from case to case, so each case waits for one more than it started
    // with.
    int before = proxy_.disconnected;
    connect_and_wait();
    ASSERT_TRUE(send_raw(true, c.bytes));
    if (c.hang_up) service_->with_connection([](rpcport::Connection& conn) { conn.close(); });
    // Half the call's deadline in turns: a read that waited for the deadline
    // ends after the witness has run out.
    rpt::TurnWitness witness(ORVANE_CALL_TIMEOUT_MS / 200);
    rpc_port_parcel_h p = nullptr;
    EXPECT_NE(rpc_port_parcel_create_from_port(&p, proxy_.main_port), 0);
    EXPECT_FALSE(witness.stop()) << "ended by the deadline, not the frame";
    EXPECT_EQ(p, nullptr);
    ASSERT_TRUE(rpt::loop_until([&] { return proxy_.disconnected == before + 1; }));
    // Back to zero, so the next case has to see a connected event of its own.
    proxy_.connected = 0;
  }
  EXPECT_TRUE(rpt::loop_until([&] { return service_->disconnects() == 4; }));
}

// Nobody is blocked reading the callback port here, so it is the main loop that must find the bad
// length and drop the connection.
TEST_F(RpcPortConnection, OversizedEventFrameDisconnects) {
  start();
  connect_and_wait();
  ASSERT_TRUE(send_raw(false, frame_of({1, 1}) + rpt::frame_header(0xFFFFFFF0u)));
  ASSERT_TRUE(rpt::loop_until([&] { return proxy_.disconnected == 1; }));
  EXPECT_EQ(proxy_.received, 1);  // the whole parcel before it was still delivered
}

// A client written by hand, to send the service what no proxy would.
class RawClient {
 public:
  // A failed connect is kept for connected() to report, as a constructor can't return it. The
  // address starts zeroed and one byte less than its size is copied, so the path stays terminated.
  explicit RawClient(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  // Only pair_[0] is left to close: send_handshake() closes the other end itself.
  ~RawClient() {
    close(fd_);
    if (pair_[0] >= 0) close(pair_[0]);
  }
  // What goes with the handshake: the callback end alone, as a proxy sends
  // it, or something a proxy never sends.
  enum class Attach { kCallbackEnd, kNothing, kTwoSockets, kPipe, kSecondOneLater };

  // The handshake a proxy sends, the callback end attached; true when accepted.
  bool handshake() {
    return send_handshake(Attach::kCallbackEnd) && read_verdict();
  }
  // The handshake's frame with what to attach; false when it could not be sent.
  bool send_handshake(Attach what) {
    // pair_[0] stays with this client and pair_[1] is the end the service gets. Use one handshake
    // per RawClient, since another would overwrite the end being kept.
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair_);
    const std::string frame = rpt::frame_header(5) + "RPCP" + std::string(1, '\x02');
    int pipe_ends[2] = {-1, -1};
    std::vector<int> first, rest;  // with the first bytes, and with the rest (when sent apart)
    switch (what) {
      case Attach::kCallbackEnd: first = {pair_[1]}; break;
      case Attach::kNothing: break;
      // Passing one descriptor twice gives the receiver two separate descriptors, so this counts
      // as two sockets.
      case Attach::kTwoSockets: first = {pair_[1], pair_[1]}; break;
      case Attach::kPipe: first = {pipe(pipe_ends) == 0 ? pipe_ends[0] : -1}; break;
      case Attach::kSecondOneLater: first = rest = {pair_[1]}; break;
    }
    // Descriptors travel with the bytes they are sent with. To deliver a second one later, the
    // frame is cut after 4 bytes and each piece brings its own; otherwise split is the whole frame
    // and the second send is skipped.
    const std::size_t split = rest.empty() ? frame.size() : 4;
    bool sent = send_part(frame.substr(0, split), first) &&
                (split == frame.size() || send_part(frame.substr(split), rest));
    // A descriptor in flight keeps its own reference, so closing the local copies does not disturb
    // what was sent. Afterwards the service alone holds the far end of pair_[0].
    for (int end : pipe_ends)
      if (end >= 0) close(end);
    close(pair_[1]);
    return sent;
  }
  bool send_part(const std::string& bytes, const std::vector<int>& fds) {
    return orvane_test::send_with_fds(fd_, bytes.data(), bytes.size(), fds) == static_cast<ssize_t>(bytes.size());
  }
  bool read_verdict() {
    // MSG_WAITALL waits for all nine bytes. A service that hangs up instead gives a shorter count,
    // which reads as not accepted.
    char verdict[9] = {};
    return recv(fd_, verdict, 9, MSG_WAITALL) == 9 && verdict[0] == 1 && verdict[8] == 1;
  }
  bool send_bytes(const std::string& b) {
    // With MSG_NOSIGNAL, a service that has already hung up gives a failed send, not a SIGPIPE
    // that would end the test.
    return send(fd_, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
  }
  // True when the service has hung up on us.
  bool hung_up() {
    char byte;
    // Blocks until something happens. Only an orderly end of the stream, a result of 0, counts; a
    // byte from the service or a reset connection gives false.
    return recv(fd_, &byte, 1, 0) == 0;
  }
  bool connected() const { return connected_; }

 private:
  int fd_ = -1;
  int pair_[2] = {-1, -1};
  bool connected_ = false;
};

// announced counts the clients the service should have heard of. It stays 0 for the bad handshake
// and reaches 2 after the other cases, and both connects() and disconnects() must match it.
TEST_F(RpcPortConnection, ServiceDropsClientsThatBreakTheProtocol) {
  struct Case {
    const char* name;
    bool handshake;
    std::string bytes;
  } cases[] = {
      {"no handshake", false, rpt::frame_header(5) + "NOPE!"},
      {"oversized request", true, rpt::frame_header(0xFFFFFFF0u) + "xx"},
      {"request not a parcel", true, rpt::frame_header(7) + "garbage"},
  };
  start();
  int announced = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient raw(service_->path());
    ASSERT_TRUE(raw.connected());
    if (c.handshake) {
      ASSERT_TRUE(raw.handshake());
      ++announced;
    }
    ASSERT_TRUE(raw.send_bytes(c.bytes));
    EXPECT_TRUE(raw.hung_up());
    EXPECT_TRUE(rpt::loop_until([&] { return service_->disconnects() == announced; }));
  }
  EXPECT_EQ(service_->connects(), announced);  // a bad handshake never reaches on_connect
  EXPECT_TRUE(service_->requests().empty());
  // A well-behaved proxy is still served.
  reply_incremented();
  connect_and_wait();
  Parcel reply;
  EXPECT_EQ(call(1, &reply), 0);
}

// The handshake brings the callback port as one socket with its first
// bytes; anything else is dropped before the service hears of it.
TEST_F(RpcPortConnection, ServiceDropsAHandshakeWithoutOneSocketAttached) {
  struct Case {
    const char* name;
    RawClient::Attach attach;
  } cases[] = {
      {"nothing attached", RawClient::Attach::kNothing},
      {"two sockets", RawClient::Attach::kTwoSockets},
      {"a pipe", RawClient::Attach::kPipe},
      {"another socket with the rest", RawClient::Attach::kSecondOneLater},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient raw(service_->path());
    ASSERT_TRUE(raw.connected());
    // The send itself has to succeed, so that the hang-up that follows is the service's answer to
    // what was attached.
    ASSERT_TRUE(raw.send_handshake(c.attach));
    EXPECT_TRUE(raw.hung_up());
  }
  EXPECT_EQ(service_->connects(), 0);
  // No disconnect is reported either, because the service was never told of a connection.
  EXPECT_EQ(service_->disconnects(), 0);
  // The same frame with the callback end alone is taken.
  RawClient raw(service_->path());
  ASSERT_TRUE(raw.handshake());
  EXPECT_TRUE(rpt::loop_until([&] { return service_->connects() == 1; }));
}

// Three calls with three outcomes: traced with the switch on, still traced after the variable is
// gone, and silent once the switch has been read again.
TEST_F(RpcPortConnection, DebugSwitchTracesEachFrame) {
  start();
  reply_incremented();
  connect_and_wait();
  setenv("RPC_PORT_DEBUG", "1", 1);
  rpcport::reread_trace_switch_for_testing();
  ::testing::internal::CaptureStderr();
  Parcel reply;
  EXPECT_EQ(call(1, &reply), 0);
  std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("RPC_PORT_DEBUG");
  // Read once: unsetting it changes nothing until it is read again.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(call(2, &reply), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
  rpcport::reread_trace_switch_for_testing();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(call(3, &reply), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The request is one int, 5 bytes, and the reply two, 10 bytes: the trace gives the size of the
  // body without its header.
  EXPECT_NE(err.find("rpc-port proxy: send main port, 5 bytes"), std::string::npos) << err;
  EXPECT_NE(err.find("rpc-port proxy: recv main port, 10 bytes"), std::string::npos) << err;
}

// The handler closes the connection and sends no reply while call() is blocked in its read. The
// read must end with an error and no parcel, and both sides then report one disconnect.
TEST_F(RpcPortConnection, ServiceClosingMidReadGivesNoParcelAndADisconnect) {
  start();
  connect_and_wait();
  service_->set_on_request([](rpcport::Connection& c, rpc_port_parcel_h) { c.close(); });
  Parcel reply;
  EXPECT_NE(call(1, &reply), 0);
  EXPECT_EQ(reply, nullptr);
  ASSERT_TRUE(rpt::loop_until([&] { return proxy_.disconnected == 1; }));
  EXPECT_TRUE(rpt::loop_until([&] { return service_->disconnects() == 1; }));
  // Old ports stay usable memory: reads and sends fail cleanly.
  rpc_port_parcel_h p = nullptr;
  EXPECT_NE(rpc_port_parcel_create_from_port(&p, proxy_.main_port), 0);
  EXPECT_NE(rpc_port_parcel_send(rpt::make_parcel({2}).get(), proxy_.main_port), 0);
  rpc_port_h cb = nullptr;
  EXPECT_EQ(rpc_port_proxy_get_port(proxy_.handle(), RPC_PORT_PORT_CALLBACK, &cb), RPC_PORT_ERROR_IO_ERROR);
}

TEST_F(RpcPortConnection, ReconnectAfterADisconnectUsesNewPorts) {
  start();
  reply_incremented();
  connect_and_wait();
  rpc_port_h old_main = proxy_.main_port;
  service_->with_connection([](rpcport::Connection& c) { c.close(); });
  ASSERT_TRUE(rpt::loop_until([&] { return proxy_.disconnected == 1; }));
  ASSERT_EQ(proxy_.connect(), RPC_PORT_ERROR_NONE);
  // connected was not reset, so the second connection is awaited as a total of 2.
  ASSERT_TRUE(proxy_.wait_connected(2));
  // Comparing addresses means something only because the old port is still held; freed memory
  // could be handed out again at the same address.
  EXPECT_NE(proxy_.main_port, old_main);
  Parcel reply;
  EXPECT_EQ(call(5, &reply), 0);
  rpc_port_parcel_h p = nullptr;
  EXPECT_NE(rpc_port_parcel_create_from_port(&p, old_main), 0);  // the old one stays dead
}

// The one slow case: a service that never answers. The wait ends within the
// bound, and the connection is dropped so a late reply can't be misread.
TEST_F(RpcPortConnection, ReplyWaitIsBoundedAndThenDisconnects) {
  // No request handler is set, so the service takes the request and stays silent.
  start();
  connect_and_wait();
  Parcel req = rpt::make_parcel({9});
  ASSERT_EQ(rpc_port_parcel_send(req.get(), proxy_.main_port), 0);
  // A trickle of bytes must not extend the deadline: a frame that never
  // completes, a byte at a time, for far longer than the deadline. A wait
  // that restarted with each byte would end only after the trickle.
  constexpr int kTrickle = 20 * ORVANE_CALL_TIMEOUT_MS / 100;
  std::atomic<bool> returned{false};
  std::atomic<int> trickled{0};
  std::thread trickle([&] {
    // The header announces 1 MiB, far more than the trickle delivers. With a byte every 100 ms,
    // kTrickle steps last 20 times the call timeout.
    send_raw(true, rpt::frame_header(1 << 20));
    for (; trickled < kTrickle && !returned; ++trickled) {
      g_usleep(100 * 1000);
      send_raw(true, std::string(1, 'x'));
    }
  });
  long long t0 = rpt::now_ms();
  rpc_port_parcel_h p = nullptr;
  EXPECT_NE(rpc_port_parcel_create_from_port(&p, proxy_.main_port), 0);
  long long waited = rpt::now_ms() - t0;
  // Stops the trickle, so the join waits for about one more step and not for the rest of it.
  returned = true;
  trickle.join();
  EXPECT_EQ(p, nullptr);
  // The lower bound shows that the wait used its full deadline, with 50 ms of slack for timing.
  EXPECT_GE(waited, ORVANE_CALL_TIMEOUT_MS - 50);
  EXPECT_LT(trickled.load(), kTrickle) << "the wait lasted as long as the trickle";
  ASSERT_TRUE(rpt::loop_until([&] { return proxy_.disconnected == 1; }));
  EXPECT_TRUE(rpt::loop_until([&] { return service_->disconnects() == 1; }));
}

TEST_F(RpcPortConnection, SendingToAVanishedServiceReturnsAnErrorWithoutSigpipe) {
  // Default SIGPIPE disposition: a plain write would kill the test.
  signal(SIGPIPE, SIG_DFL);
  start();
  connect_and_wait();
  rpc_port_h main = proxy_.main_port;
  service_.reset();
  Parcel req = rpt::make_parcel({1});
  rpc_port_parcel_send(req.get(), main);  // may still land in the socket buffer
  EXPECT_NE(rpc_port_parcel_send(req.get(), main), 0);
  EXPECT_TRUE(rpt::loop_until([&] { return proxy_.disconnected == 1; }));
}

// The service leaves the verdict open, so the proxy stays pending: no event comes and it has no
// main port to give.
TEST_F(RpcPortConnection, DecidingLaterWorksFromAnotherThread) {
  service_ = std::make_unique<TestService>(TestService::Verdict::kLater);
  ASSERT_EQ(proxy_.connect(), RPC_PORT_ERROR_NONE);
  ASSERT_TRUE(rpt::loop_until([&] { return service_->connects() == 1; }));
  rpt::loop_for(30);
  EXPECT_EQ(proxy_.connected + proxy_.rejected, 0);
  rpc_port_h none = nullptr;
  EXPECT_NE(rpc_port_proxy_get_port(proxy_.handle(), RPC_PORT_PORT_MAIN, &none), 0);
  // Sending before the verdict is refused; the test thread accepts.
  EXPECT_FALSE(send_event({1}));
  // The first decision stands. The reject() that follows must not reach the proxy as a rejection
  // or a disconnect.
  service_->with_connection([](rpcport::Connection& c) {
    c.accept();
    c.reject();  // too late: decided already
  });
  ASSERT_TRUE(proxy_.wait_connected());
  rpt::loop_for(30);
  EXPECT_EQ(proxy_.rejected + proxy_.disconnected, 0);
}

// The name ends the test's name in the listing and is printed when the wait for the destruction
// fails.
struct DestroyCase {
  const char* name;
  TestProxy::DestroyIn where;
};

class RpcPortDestroyInHandler : public RpcPortConnection,
                                public ::testing::WithParamInterface<DestroyCase> {};

// The proxy goes away inside its own handler: the handler's strings stay
// readable (ASan checks), and nothing fires afterwards.
TEST_P(RpcPortDestroyInHandler, NoUseAfterFreeAndNoLaterEvent) {
  // The verdict has to match the handler under test, as the rejected one fires only when the
  // service refuses. destroy_in is set before connect() because the handler can run as soon as the
  // loop turns.
  TestProxy::DestroyIn where = GetParam().where;
  start(where == TestProxy::DestroyIn::kRejected ? TestService::Verdict::kReject
                                                 : TestService::Verdict::kAccept);
  proxy_.destroy_in = where;
  ASSERT_EQ(proxy_.connect(), RPC_PORT_ERROR_NONE);
  if (where != TestProxy::DestroyIn::kRejected) {
    ASSERT_TRUE(proxy_.wait_connected());
  }
  // Two frames in one write: the first event destroys the proxy while the second may already have
  // been read, and that one must not be delivered.
  if (where == TestProxy::DestroyIn::kReceived) {
    ASSERT_TRUE(send_raw(false, frame_of({1}) + frame_of({2})));
  }
  if (where == TestProxy::DestroyIn::kDisconnected) {
    ASSERT_TRUE(send_event({1}));
    service_->with_connection([](rpcport::Connection& c) { c.close(); });
  }
  // The handle turns null once the chosen handler has destroyed the proxy.
  ASSERT_TRUE(rpt::loop_until([&] { return proxy_.handle() == nullptr; })) << GetParam().name;
  EXPECT_EQ(proxy_.endpoint, TestService::kAppId);
  EXPECT_EQ(proxy_.port_name, TestService::kPort);
  // The counts are taken after the destruction, then the service is made to send and to close.
  // Either would raise an event on a live proxy. The result of send_event() is ignored, since the
  // connection may be gone by then.
  int events = proxy_.connected + proxy_.disconnected + proxy_.rejected + proxy_.received;
  send_event({1});
  service_->with_connection([](rpcport::Connection& c) { c.close(); });
  rpt::loop_for(50);
  EXPECT_EQ(proxy_.connected + proxy_.disconnected + proxy_.rejected + proxy_.received, events);
  EXPECT_TRUE(rpt::loop_until([&] { return service_->disconnects() == 1; }));
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Handlers, RpcPortDestroyInHandler,
    ::testing::Values(DestroyCase{"connected", TestProxy::DestroyIn::kConnected},
                      DestroyCase{"received", TestProxy::DestroyIn::kReceived},
                      DestroyCase{"disconnected", TestProxy::DestroyIn::kDisconnected},
                      DestroyCase{"rejected", TestProxy::DestroyIn::kRejected}),
    [](const ::testing::TestParamInfo<DestroyCase>& info) { return std::string(info.param.name); });

// Uses a handle of its own with counting callbacks, destroyed after the service has seen the
// client but before any verdict. The accept() that follows finds no proxy, and the service must
// still notice the hang-up.
TEST_F(RpcPortConnection, DestroyWhilePendingFiresNothing) {
  start(TestService::Verdict::kLater);
  rpc_port_proxy_h p = nullptr;
  ASSERT_EQ(rpc_port_proxy_create(&p), 0);
  // The callbacks are plain function pointers, so their lambdas can't capture; a static can be
  // reached without that. It is zeroed again because it keeps its value if the test is repeated in
  // one process.
  static int fired = 0;
  fired = 0;
  rpc_port_proxy_add_rejected_event_cb(p, [](const char*, const char*, void*) { ++fired; }, nullptr);
  rpc_port_proxy_add_connected_event_cb(
      p, [](const char*, const char*, rpc_port_h, void*) { ++fired; }, nullptr);
  ASSERT_EQ(rpc_port_proxy_connect(p, TestService::kAppId, TestService::kPort), 0);
  ASSERT_TRUE(rpt::loop_until([&] { return service_->connects() == 1; }));
  EXPECT_EQ(rpc_port_proxy_destroy(p), 0);
  service_->with_connection([](rpcport::Connection& c) { c.accept(); });
  rpt::loop_for(50);
  EXPECT_EQ(fired, 0);
  EXPECT_TRUE(rpt::loop_until([&] { return service_->disconnects() == 1; }));
}

}  // namespace
