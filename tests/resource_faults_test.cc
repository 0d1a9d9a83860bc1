// A misbehaving thing service, as the application sees it: one that chatters
// instead of answering, answers what was not asked, never decides on a
// connection, sends a short URI list, or is an impostor in an unsafe folder.
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "orvane_config.h"
#include "resource_fixture.hh"
#include "rpc-port-service.hh"

namespace orvane_test {
namespace {

constexpr int kConnected = ORVANE_RESOURCE_CONNECTION_STATUS_CONNECTED;
constexpr int kDisconnected = ORVANE_RESOURCE_CONNECTION_STATUS_DISCONNECTED;
constexpr int kRejected = ORVANE_RESOURCE_CONNECTION_STATUS_REJECTED;

using Clock = std::chrono::steady_clock;

// A wait judged against a deadline ends no earlier than it; how much later is
// the machine's load, so only a generous backstop bounds it (a deadline that
// restarts with every parcel never ends at all).
constexpr int kBackstopMs = 5000;

long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

int get_uris(Client& client, std::vector<std::string>* out = nullptr) {
  int count = 0;
  char** uris = nullptr;
  int ret = orvane_resource_get_uris(client.handle, &count, &uris);
  for (int i = 0; i < count && uris; ++i) {
    if (out) out->push_back(uris[i]);
    free(uris[i]);
  }
  free(uris);
  return ret;
}

// A service that sends a non-reply parcel every 50 ms and never the reply:
// the call still ends at its one deadline, not at a fresh one per parcel.
TEST(ResourceFaults, AChatteringServiceCannotStretchACall) {
  FakeService service;
  Client client;
  client.connect();
  service.set_answer(FakeService::Answer::kChatter);
  const auto start = Clock::now();
  EXPECT_EQ(get_uris(client), ORVANE_RESOURCE_ERROR_OPERATION_FAILED);
  const long long waited = ms_since(start);
  EXPECT_GE(waited, ORVANE_CALL_TIMEOUT_MS - 50);
  EXPECT_LT(waited, ORVANE_CALL_TIMEOUT_MS + kBackstopMs);
  // The connection is dropped, and the application hears of it.
  ASSERT_TRUE(run_default_loop_until([&] { return client.statuses.size() == 2; }));
  EXPECT_EQ(client.statuses, (std::vector<int>{kConnected, kDisconnected}));
}

// The update-ready question inside the connected handler has the same bound:
// a failed question counts as no, then the dropped connection is reported.
TEST(ResourceFaults, AChatteringServiceCannotHoldTheConnectedHandler) {
  FakeService service;
  service.set_answer(FakeService::Answer::kChatter);
  Client client;
  const auto start = Clock::now();
  client.connect();
  EXPECT_LT(ms_since(start), ORVANE_CALL_TIMEOUT_MS + kBackstopMs);
  ASSERT_TRUE(run_default_loop_until([&] { return client.statuses.size() == 2; }));
  EXPECT_EQ(client.statuses, (std::vector<int>{kConnected, kDisconnected}));
}

// Replies the service sends unasked never become a later call's answer.
TEST(ResourceFaults, UnaskedRepliesNeverAnswerALaterCall) {
  FakeService service;
  Client client;
  client.connect();
  service.set_uris({"/first"});
  // Between calls: a stray reply carrying a list nobody asked for.
  service.send_main(ovwire::make_uris_reply({"/stray"}, 0));
  std::vector<std::string> got;
  EXPECT_EQ(get_uris(client, &got), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(got, std::vector<std::string>{"/first"});
  // A service that answers every request twice: each call still gets its own.
  service.set_answer(FakeService::Answer::kTwice);
  for (const char* uri : {"/a", "/b", "/c"}) {
    service.set_uris({uri});
    got.clear();
    EXPECT_EQ(get_uris(client, &got), ORVANE_RESOURCE_ERROR_NONE);
    EXPECT_EQ(got, std::vector<std::string>{uri});
  }
  service.set_answer(FakeService::Answer::kNormal);
  // The next call of another method gets its own verdict, not a stray list.
  service.set_result(ovwire::kSendNotify, -13);
  orvane_payload_h p = nullptr;
  ASSERT_EQ(orvane_payload_create(&p), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_resource_notify(client.handle, "/a", p), ORVANE_RESOURCE_ERROR_PERMISSION_DENIED);
  orvane_payload_destroy(p);
  EXPECT_EQ(client.statuses, std::vector<int>{kConnected});
}

// A service that takes the handshake and never decides: the application is
// told REJECTED, and a later attempt can succeed.
TEST(ResourceFaults, NoVerdictEndsAsRejectedAndAllowsAnotherTry) {
  FakeService service;
  service.set_never_decide(true);
  Client client;
  const auto start = Clock::now();
  client.connect();
  const long long waited = ms_since(start);
  EXPECT_GE(waited, ORVANE_CONNECT_TIMEOUT_MS - 50);
  EXPECT_LT(waited, ORVANE_CONNECT_TIMEOUT_MS + kBackstopMs);
  EXPECT_EQ(client.statuses, std::vector<int>{kRejected});
  client.deinitialize();

  service.set_never_decide(false);
  Client again;
  again.connect();
  EXPECT_EQ(again.statuses, std::vector<int>{kConnected});
}

// A reply that announces three strings and carries one is malformed: the
// call fails and hands out nothing (no list with null entries).
TEST(ResourceFaults, AShortUriListIsAMalformedReply) {
  FakeService service;
  Client client;
  client.connect();
  service.set_reply_fn([](const ovwire::Request&) {
    rpc_port_parcel_h p = nullptr;
    rpc_port_parcel_create(&p);
    rpc_port_parcel_write_int32(p, ovwire::kReply);
    rpc_port_parcel_write_array_count(p, 3);
    rpc_port_parcel_write_string(p, "/only");
    rpc_port_parcel_write_int32(p, 0);
    return p;
  });
  int count = -7;
  char** uris = reinterpret_cast<char**>(&count);
  EXPECT_EQ(orvane_resource_get_uris(client.handle, &count, &uris),
            ORVANE_RESOURCE_ERROR_OPERATION_FAILED);
  EXPECT_EQ(count, -7);
  EXPECT_EQ(uris, reinterpret_cast<char**>(&count));
  // A whole list still comes out whole.
  service.set_reply_fn(nullptr);
  service.set_uris({"/x", "/y", "/z"});
  std::vector<std::string> got;
  EXPECT_EQ(get_uris(client, &got), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(got, (std::vector<std::string>{"/x", "/y", "/z"}));
}

// Another user listening in a runtime directory made inside a world-writable
// folder gets refused; the same owner under a safe folder is trusted. The
// stranger is played by forcing the peer uid the proxy sees.
TEST(ResourceFaults, AnImpostorInAnUnsafeFolderIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's folder can only be made by root";
  constexpr uid_t kStranger = 4242;
  FakeService service;
  const std::string dir = service.runtime_dir();
  const std::string parent = dir.substr(0, dir.find_last_of('/'));
  struct stat parent_st;
  ASSERT_EQ(stat(parent.c_str(), &parent_st), 0);
  // The stranger owns the runtime directory, made in a folder anyone may write.
  ASSERT_EQ(chown(dir.c_str(), kStranger, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(chmod(parent.c_str(), 01777), 0);
  rpcport::override_peer_uid_for_testing(&kStranger);
  LogCapture log;
  Client client;
  EXPECT_EQ(client.initialize(), ORVANE_RESOURCE_ERROR_PERMISSION_DENIED);
  EXPECT_EQ(client.handle, nullptr);
  EXPECT_TRUE(log.contains("which is not trusted", DLOG_ERROR, "RPC_PORT")) << log.dump();
  EXPECT_EQ(service.accepted_count(), 0);

  // The same owner, the folder above private again: trusted.
  ASSERT_EQ(chmod(parent.c_str(), 0700), 0);
  Client owner;
  owner.connect();
  EXPECT_EQ(owner.statuses, std::vector<int>{kConnected});
  owner.deinitialize();
  rpcport::override_peer_uid_for_testing(nullptr);
  chmod(parent.c_str(), parent_st.st_mode & 07777);
  chown(dir.c_str(), getuid(), static_cast<gid_t>(-1));
}

}  // namespace
}  // namespace orvane_test
