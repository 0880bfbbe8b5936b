// The owner-window contract shared by the protocol services.

#include "brevix/comm_sock.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

// Collects posted messages in call order and counts pumps. The window callbacks reach it through
// the context pointer.
struct Recorder {
    std::vector<std::tuple<unsigned, uintptr_t, intptr_t>> posts;
    int pumps = 0;
};

} // namespace

TEST(OwnerWindow, NullMeansNoWindow)
{
    // A null window pointer and a zero-initialised window with no callbacks both act as no window.
    // Posts and pumps do nothing, and Send answers 0.
    CommOwner_Post(nullptr, 9024, 1, 2);
    EXPECT_EQ(CommOwner_Send(nullptr, 9027, 0, 0), 0);
    CommOwner_Pump(nullptr);

    CommOwnerWindow empty{};
    CommOwner_Post(&empty, 9024, 1, 2);
    EXPECT_EQ(CommOwner_Send(&empty, 9027, 0, 0), 0);
    CommOwner_Pump(&empty);
}

TEST(OwnerWindow, PostsInOrderSendAnswersPumpRuns)
{
    Recorder rec;
    CommOwnerWindow w{};
    w.context = &rec;
    // The lambdas capture nothing, so they convert to plain function pointers; all state travels
    // through context.
    w.post = [](void* c, unsigned m, uintptr_t wp, intptr_t lp) {
        static_cast<Recorder*>(c)->posts.emplace_back(m, wp, lp);
    };
    w.send = [](void*, unsigned m, uintptr_t wp, intptr_t) -> intptr_t {
        return m == 9027 ? static_cast<intptr_t>(wp) + 1 : -1;
    };
    w.pump = [](void* c) { ++static_cast<Recorder*>(c)->pumps; };

    CommOwner_Post(&w, 9024, 1, 10);
    CommOwner_Post(&w, 9026, 2, -20);
    // Send returns the callback's own answer, here wParam 1 plus 1, which gives 2.
    EXPECT_EQ(CommOwner_Send(&w, 9027, 1, 0), 2);
    CommOwner_Pump(&w);
    ASSERT_EQ(rec.posts.size(), 2u);
    EXPECT_EQ(rec.posts[0], std::make_tuple(9024u, uintptr_t{1}, intptr_t{10}));
    EXPECT_EQ(rec.posts[1], std::make_tuple(9026u, uintptr_t{2}, intptr_t{-20}));
    EXPECT_EQ(rec.pumps, 1);
}
