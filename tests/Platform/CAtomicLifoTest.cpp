#include "Platform/CAtomicLifo.h"
#include <gtest/gtest.h>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

using qel::platform::CAtomicLifo;

namespace {

// A node as the pool uses them: the link lives at offset 0.
struct Node {
    void* link = nullptr;
    std::atomic<int> taken{0};  // 1 while some thread holds the node outside the list
    int id = 0;
};

// Pops everything, but stops after `limit` nodes so that a list corrupted into a cycle cannot hang the test.
std::vector<Node*> drain(CAtomicLifo& lifo, size_t limit = 1000)
{
    std::vector<Node*> out;
    while (out.size() < limit) {
        void* p = lifo.pop();
        if (!p)
            break;
        out.push_back(static_cast<Node*>(p));
    }
    return out;
}

}  // namespace

TEST(CAtomicLifo, PopsInReverseOrderOfPushAndThenReportsEmpty)
{
    Node nodes[3];
    CAtomicLifo lifo;
    EXPECT_TRUE(lifo.isEmpty());
    EXPECT_EQ(lifo.pop(), nullptr);
    for (Node& node : nodes)
        lifo.push(&node);
    EXPECT_FALSE(lifo.isEmpty());
    EXPECT_EQ(drain(lifo), (std::vector<Node*>{&nodes[2], &nodes[1], &nodes[0]}));
    EXPECT_TRUE(lifo.isEmpty());
}

TEST(CAtomicLifo, PushChainPutsTheWholeChainOnTopOfThePreviousNodes)
{
    Node nodes[4];
    CAtomicLifo lifo;
    lifo.push(&nodes[0]);
    CAtomicLifo::setLink(&nodes[3], &nodes[2]);
    CAtomicLifo::setLink(&nodes[2], &nodes[1]);
    lifo.pushChain(&nodes[3], &nodes[1]);
    EXPECT_EQ(drain(lifo), (std::vector<Node*>{&nodes[3], &nodes[2], &nodes[1], &nodes[0]}));
}

TEST(CAtomicLifo, ClearForgetsTheNodes)
{
    Node nodes[2];
    CAtomicLifo lifo;
    lifo.push(&nodes[0]);
    lifo.push(&nodes[1]);
    lifo.clear();
    EXPECT_TRUE(lifo.isEmpty());
    EXPECT_EQ(lifo.pop(), nullptr);
}

// The classic ABA pattern: few nodes, every thread pops two and pushes them back in swapped order, so a
// node often leaves and returns to the top between another thread's read of the head and its swap. A lost
// version check shows up as a node handed to two threads at once, or as lost or duplicated nodes. Each
// thread repeats until it has made kRounds cycles in which both pops succeeded, so the amount of racing
// work does not depend on how the threads happen to be scheduled.
TEST(CAtomicLifo, SurvivesPopPopPushPushRacesWithoutLosingOrSharingNodes)
{
    constexpr int kNodes = 6;
    constexpr int kThreads = 6;
    constexpr int kRounds = 60000;
    std::vector<Node> nodes(kNodes);
    CAtomicLifo lifo;
    for (int i = 0; i < kNodes; ++i) {
        nodes[i].id = i;
        lifo.push(&nodes[i]);
    }

    std::atomic<long> doubleTakes{0};
    std::atomic<long> pops{0};
    auto take = [&]() -> Node* {
        auto* node = static_cast<Node*>(lifo.pop());
        if (node) {
            pops.fetch_add(1, std::memory_order_relaxed);
            if (node->taken.exchange(1) != 0)
                doubleTakes.fetch_add(1);
        }
        return node;
    };
    auto give = [&](Node* node) {
        if (node) {
            node->taken.store(0);
            lifo.push(node);
        }
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int done = 0; done < kRounds;) {
                Node* a = take();
                Node* b = take();
                give(a);
                give(b);
                if (a != nullptr && b != nullptr)
                    ++done;
                else
                    std::this_thread::yield();
            }
        });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(doubleTakes.load(), 0);
    EXPECT_GE(pops.load(), 2L * kThreads * kRounds);
    std::vector<Node*> left = drain(lifo, 2 * kNodes);
    std::set<Node*> unique(left.begin(), left.end());
    EXPECT_EQ(left.size(), size_t(kNodes));
    EXPECT_EQ(unique.size(), size_t(kNodes));
}

// Producers push distinct nodes while consumers pop: every node comes out exactly once.
TEST(CAtomicLifo, EveryPushedNodeIsPoppedExactlyOnceUnderConcurrency)
{
    constexpr int kProducers = 3;
    constexpr int kConsumers = 3;
    constexpr int kPerProducer = 40000;
    std::vector<Node> nodes(kProducers * kPerProducer);
    CAtomicLifo lifo;
    std::atomic<int> producersLeft{kProducers};
    std::vector<std::vector<int>> seen(kConsumers);

    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                Node& node = nodes[p * kPerProducer + i];
                node.id = p * kPerProducer + i;
                lifo.push(&node);
            }
            producersLeft.fetch_sub(1);
        });
    for (int c = 0; c < kConsumers; ++c)
        threads.emplace_back([&, c] {
            for (;;) {
                bool done = producersLeft.load() == 0;
                void* p = lifo.pop();
                if (p)
                    seen[c].push_back(static_cast<Node*>(p)->id);
                else if (done)
                    return;
            }
        });
    for (auto& thread : threads)
        thread.join();

    std::vector<int> count(nodes.size(), 0);
    for (auto& ids : seen)
        for (int id : ids)
            ++count[size_t(id)];
    for (size_t i = 0; i < count.size(); ++i)
        ASSERT_EQ(count[i], 1) << "node " << i;
}
