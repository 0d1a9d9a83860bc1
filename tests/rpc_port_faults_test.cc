// The facility against faults on the wire: stray frames on the main port, a
// service that never decides, runtime directories others could write, a
// destroy from another thread while a read waits, and the reasons a connect
// fails, in the log.
#include <dlog.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "log_capture.hh"
#include "orvane_config.h"
#include "rpc-port-service.hh"
#include "rpc-port.h"
#include "rpc_port_harness.hh"

namespace {

using orvane_test::LogCapture;
using rpt::Parcel;
using rpt::TestProxy;
using rpt::TestService;

std::string frame_of(std::initializer_list<int> ints, std::uint32_t call) {
  Parcel p = rpt::make_parcel(ints);
  const void* raw = nullptr;
  size_t size = 0;
  rpc_port_parcel_get_raw(p.get(), &raw, &size);
  return rpt::frame_header(static_cast<std::uint32_t>(size), call) +
         std::string(static_cast<const char*>(raw), size);
}

class RpcPortFaults : public rpt::PairTest {
 protected:
  // Sends [value] and returns the second int of the reply, or -1.
  int call(int value) {
    Parcel req = rpt::make_parcel({value});
    if (rpc_port_parcel_send(req.get(), proxy_.main_port) != 0) return -1;
    rpc_port_parcel_h p = nullptr;
    if (rpc_port_parcel_create_from_port(&p, proxy_.main_port) != 0) return -1;
    Parcel reply(p);
    int marker = -1, v = -1;
    rpc_port_parcel_read_int32(p, &marker);
    rpc_port_parcel_read_int32(p, &v);
    return v;
  }
  void send_raw_main(const std::string& bytes) {
    service_->with_connection([&](rpcport::Connection& c) { c.send_raw_main(bytes.data(), bytes.size()); });
  }
};

// Frames numbered for another call, sent before or after the reply, are
// dropped (and logged); each call takes the reply stamped with its number.
TEST_F(RpcPortFaults, FramesOfOtherCallsNeverBecomeTheReply) {
  start();
  service_->set_on_request([](rpcport::Connection& c, rpc_port_parcel_h p) {
    int v = rpt::first_int(p);
    // A late duplicate of the previous call's answer goes first, then the
    // real reply, then a reply to a call that was never made.
    std::string before = frame_of({0, 1000 + v}, c.last_call() - 1);
    std::string after = frame_of({0, 2000 + v}, c.last_call() + 7);
    c.send_raw_main(before.data(), before.size());
    Parcel reply = rpt::make_parcel({0, v + 1});
    c.send_main(reply.get());
    c.send_raw_main(after.data(), after.size());
  });
  connect_and_wait();
  LogCapture log;
  for (int v = 1; v <= 5; ++v) EXPECT_EQ(call(v), v + 1);
  EXPECT_TRUE(log.contains("dropped a frame of call", DLOG_WARN, "RPC_PORT")) << log.dump();
  EXPECT_EQ(proxy_.disconnected, 0);
}

// Unnumbered bytes between calls (a service that answers nothing asked) are
// dropped by the next call rather than read as its reply.
TEST_F(RpcPortFaults, AnUnaskedReplyBetweenCallsIsDropped) {
  start();
  service_->set_on_request([](rpcport::Connection& c, rpc_port_parcel_h p) {
    Parcel reply = rpt::make_parcel({0, rpt::first_int(p)});
    c.send_main(reply.get());
  });
  connect_and_wait();
  EXPECT_EQ(call(1), 1);
  service_->with_connection([](rpcport::Connection& c) {
    Parcel stray = rpt::make_parcel({0, 99});
    c.send_main(stray.get());  // stamped with the number of the call already answered
  });
  send_raw_main(frame_of({0, 98}, 0));
  rpt::loop_for(20);
  EXPECT_EQ(call(2), 2);
  EXPECT_EQ(call(3), 3);
}

// A service that takes the handshake and never decides: rejected at the
// connect deadline, and the proxy can connect again.
TEST_F(RpcPortFaults, NoVerdictIsARejectionAtTheConnectDeadline) {
  start(TestService::Verdict::kLater);
  LogCapture log;
  ASSERT_EQ(proxy_.connect(), RPC_PORT_ERROR_NONE);
  // The wait's length is the verdict timer's; only a generous backstop here.
  ASSERT_TRUE(rpt::loop_until([&] { return proxy_.rejected == 1; }, ORVANE_CONNECT_TIMEOUT_MS + 10000));
  EXPECT_EQ(proxy_.connected, 0);
  EXPECT_EQ(service_->connects(), 1);  // one handshake, never decided
  // The verdict timer, and nothing else, ended the wait: it alone writes this.
  EXPECT_TRUE(log.contains("no verdict within", DLOG_ERROR, "RPC_PORT")) << log.dump();

  ASSERT_EQ(proxy_.connect(), RPC_PORT_ERROR_NONE);
  ASSERT_TRUE(rpt::loop_until([&] { return service_->connects() == 2; }));
  service_->with_connection([](rpcport::Connection& c) { c.accept(); });
  ASSERT_TRUE(proxy_.wait_connected());
  rpt::loop_for(50);
  EXPECT_EQ(proxy_.rejected, 1);
  EXPECT_EQ(proxy_.disconnected, 0);
}

// Where anyone else could move the socket aside, the service does not listen,
// and says why.
TEST_F(RpcPortFaults, ServiceRefusesRuntimeDirectoriesOthersControl) {
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;
    const char* why;
  } cases[] = {
      {"world-writable", 0777, getuid(), "group or others may write to it"},
      {"group-writable", 0770, getuid(), "group or others may write to it"},
      {"another user's", 0700, 4242, "another user owns it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.owner != getuid() && geteuid() != 0) continue;  // only root can give a folder away
    std::string dir = dir_.path() + "/" + c.name;
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
    ASSERT_EQ(chown(dir.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    LogCapture log;
    TestService service(TestService::Verdict::kAccept, dir);
    EXPECT_FALSE(service.listening());
    EXPECT_EQ(service.error(), RPC_PORT_ERROR_PERMISSION_DENIED);
    EXPECT_TRUE(log.contains(std::string("refusing to listen in ") + dir + ": " + c.why, DLOG_ERROR,
                             "RPC_PORT"))
        << log.dump();
    GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(g_dir_read_name(d), nullptr);  // no socket left there
    g_dir_close(d);
  }
  TestService own(TestService::Verdict::kAccept, dir_.path() + "/private");
  EXPECT_TRUE(own.listening());
}

// A proxy destroyed from another thread while a read waits on its main port:
// the read wakes and fails at once, and nothing is freed under it.
TEST_F(RpcPortFaults, DestroyFromAnotherThreadWakesAWaitingRead) {
  start();
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    rpc_port_proxy_h proxy = nullptr;
    ASSERT_EQ(rpc_port_proxy_create(&proxy), RPC_PORT_ERROR_NONE);
    rpc_port_h main = nullptr;
    rpc_port_proxy_add_connected_event_cb(
        proxy, [](const char*, const char*, rpc_port_h port, void* data) { *static_cast<rpc_port_h*>(data) = port; },
        &main);
    ASSERT_EQ(rpc_port_proxy_connect(proxy, TestService::kAppId, TestService::kPort), RPC_PORT_ERROR_NONE);
    ASSERT_TRUE(rpt::loop_until([&] { return main != nullptr; }));
    const std::size_t before = service_->requests().size();
    std::atomic<long long> waited{-1};
    std::atomic<int> rc{0};
    std::thread reader([&] {
      long long t0 = rpt::now_ms();
      Parcel req = rpt::make_parcel({run});
      rpc_port_parcel_send(req.get(), main);
      rpc_port_parcel_h p = nullptr;
      rc = rpc_port_parcel_create_from_port(&p, main);
      if (p != nullptr) rpc_port_parcel_destroy(p);
      waited = rpt::now_ms() - t0;
    });
    ASSERT_TRUE(rpt::loop_until([&] { return service_->requests().size() > before; }));
    std::thread killer([&] { EXPECT_EQ(rpc_port_proxy_destroy(proxy), RPC_PORT_ERROR_NONE); });
    killer.join();
    reader.join();
    EXPECT_NE(rc.load(), RPC_PORT_ERROR_NONE);
    EXPECT_LT(waited.load(), ORVANE_CALL_TIMEOUT_MS) << "ended by the deadline, not the destroy";
  }
}

TEST_F(RpcPortFaults, AFailedConnectLogsThePathAndTheReason) {
  LogCapture log;
  EXPECT_EQ(proxy_.connect(), RPC_PORT_ERROR_IO_ERROR);
  const std::string path = rpcport::socket_path(dir_.path(), TestService::kAppId, TestService::kPort);
  EXPECT_TRUE(log.contains("cannot connect to " + path + ": No such file or directory", DLOG_ERROR,
                           "RPC_PORT"))
      << log.dump();
}

}  // namespace
