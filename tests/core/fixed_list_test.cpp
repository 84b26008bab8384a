/*
 * Checks a list of fixed capacity: what it refuses when full, how removal closes the gap, and what
 * a reused slot contains. Most checks fill a list of three ints and compare its contents, copied
 * into a vector, with the expected order. A list of structs with non-zero defaults covers slots
 * that are used again after a clear.
 */
#include "core/fixed_list.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace {

using List = core::FixedList<int, 3>;

// The default of 7 tells a properly constructed element from one that was merely zeroed.
struct Entry {
    char letter = 0;
    int value = 7;
};

static_assert(std::is_trivially_copyable_v<core::FixedList<Entry, 4>>);
static_assert(List::capacity() == 3);

std::vector<int> Items(const List& list) {
    return {list.begin(), list.end()};
}

TEST(FixedList, AFullListRefusesAndKeepsWhatItHolds) {
    List list;
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(list.push_back(1));
    EXPECT_TRUE(list.push_back(2));
    EXPECT_NE(list.emplace_back(3), nullptr);
    EXPECT_TRUE(list.full());
    EXPECT_FALSE(list.push_back(4));
    EXPECT_EQ(list.emplace_back(5), nullptr);
    EXPECT_EQ(Items(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.front(), 1);
    EXPECT_EQ(list.back(), 3);
}

TEST(FixedList, EraseAndPopFrontKeepTheOrder) {
    struct Case {
        int erase;  // position; -1 pops the front
        std::vector<int> left;
    };
    for (const Case& c : {Case{-1, {2, 3}}, Case{1, {1, 3}}, Case{2, {1, 2}}}) {
        List list;
        for (int v : {1, 2, 3}) list.push_back(v);
        if (c.erase < 0)
            list.pop_front();
        else
            EXPECT_EQ(list.erase(list.begin() + c.erase), list.begin() + c.erase);
        EXPECT_EQ(Items(list), c.left) << c.erase;
        EXPECT_TRUE(list.push_back(9)) << c.erase;  // the room is free again
    }
}

TEST(FixedList, ANewElementNeverShowsWhatTheSlotHeldBefore) {
    core::FixedList<Entry, 2> list;
    list.emplace_back('A', 1);
    list.clear();
    EXPECT_TRUE(list.empty());
    Entry* fresh = list.emplace_back();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->letter, 0);
    EXPECT_EQ(fresh->value, 7);
    EXPECT_EQ(list.index_of(*fresh), 0u);
}

}  // namespace
