#include "RecordOrder.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The blocked order must behave exactly like one vector through inserts and removals at any
// position, across block splits and blocks emptied and dropped.
TEST(RecordOrder, BehavesLikeAVectorAcrossBlocks) {
    std::mt19937 rng(7);
    std::vector<uint32_t> model;
    RecordOrder order;
    std::vector<uint32_t> start(5000);
    for (uint32_t i = 0; i < start.size(); ++i) start[i] = i;
    model = start;
    order.assign(start);
    uint32_t next = 5000;
    auto same = [&](const char* when) {
        ASSERT_EQ(order.size(), model.size()) << when;
        ASSERT_EQ(order.toVector(), model) << when;
        if (model.empty())
            return;
        for (size_t probe : {size_t(0), model.size() / 3, model.size() - 1}) {
            ASSERT_EQ(order[probe], model[probe]) << when;
        }
    };
    // Grow at the front, the back and inside (one block gets far past its split size) ...
    for (int i = 0; i < 12000; ++i) {
        const size_t pos = i % 3 == 0 ? 0 : i % 3 == 1 ? model.size() : 2500 + size_t(rng() % 50);
        model.insert(model.begin() + int64_t(pos), next);
        order.insert(pos, next++);
    }
    same("after growing");
    // A copy keeps what it saw while the original goes on changing (the blocks are shared
    // until written).
    const RecordOrder copy = order;
    const std::vector<uint32_t> seen = model;
    EXPECT_EQ(order.find(model[7777]), 7777);
    EXPECT_EQ(order.find(999999), -1);
    // ... then shrink at random positions down to nothing.
    while (!model.empty()) {
        const size_t pos = rng() % model.size();
        model.erase(model.begin() + int64_t(pos));
        order.erase(pos);
        if (model.size() % 1000 == 0)
            same("while shrinking");
    }
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(copy.toVector(), seen);
    order.insert(0, 42);
    EXPECT_EQ(order[0], 42u);
}

}  // namespace
