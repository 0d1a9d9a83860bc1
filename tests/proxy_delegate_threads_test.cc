// Delegates may be created on any thread: sequence numbers stay unique.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "proxy/internal.h"

namespace {

// Eight threads each create and destroy 2000 request delegates, noting the sequence numbers in a
// vector of their own, so the noting needs no lock.
TEST(DelegateThreads, ConcurrentCreatesTakeDistinctSequences) {
  constexpr int kThreads = 8;
  constexpr int kEach = 2000;
  std::vector<std::vector<int>> seqs(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto* d = rpc_port_ov_resource_request_cb_create(nullptr, false, nullptr);
        seqs[t].push_back(d->sequence);
        rpc_port_proxy_ov_resource_request_cb_destroy(d);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::vector<int> all;
  for (auto& s : seqs) all.insert(all.end(), s.begin(), s.end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(static_cast<size_t>(kThreads * kEach), all.size());
  // Sorted, the numbers must run from 1 to 16000 without gap or repeat, which requires that no
  // request delegate was created earlier in the process.
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(static_cast<int>(i) + 1, all[i]);
}

}  // namespace
