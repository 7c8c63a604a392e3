// The message counter is process-wide, so these run in their own executable
// where no other message has been built before them.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "drivers/cwjson/CwJsonMessage.h"

namespace {

// Both builders draw from the same process-wide counter, which starts at 1 and goes up by one per
// message whichever builder is called.
TEST(MessageCounter, FirstMessageOfTheProcessCarriesOneThenTwo)
{
    int32_t first = 0;
    int32_t second = 0;
    nk::BuildCwJsonAuth("admin", "pw", &first);
    nk::BuildCwJsonHeartBeat("tk", &second);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST(MessageCounter, BuildsOnEightThreadsGetDistinctIds)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 10000;
    std::vector<std::vector<int32_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&ids, t] {
            // Each thread writes only its own vector, so no lock is needed.
            ids[t].reserve(kPerThread);
            for (int i = 0; i < kPerThread; ++i) {
                int32_t id = 0;
                nk::BuildCwJsonHeartBeat("tk", &id);
                ids[t].push_back(id);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    std::vector<int32_t> all;
    for (const auto& v : ids)
        all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    // With no duplicates, a span of exactly 80,000 - 1 means the ids are consecutive with no gap,
    // so each build took exactly one id even under contention.
    EXPECT_EQ(all.back() - all.front(), kThreads * kPerThread - 1);
}

}  // namespace
