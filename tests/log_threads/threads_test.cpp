/*
 * Exercises a thread wrapper, thread numbering, an atomic counter and a mutex with real threads.
 * The wrapper tests steer a thread function through a shared Gate: the function reports that it
 * has entered, waits to be let go and reports that it has left, so a test knows which stage it is
 * in. The counter, mutex and numbering tests let several std::threads compete and check the totals
 * after joining them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "Thread.h"

namespace {

using namespace std::chrono_literals;

// Waits (bounded) until `done` holds.
template <typename F>
bool waitFor(F done, std::chrono::milliseconds limit = 10s) {
    // The steady clock is not moved by changes of the system time, so the limit holds.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Handshake between a test and gatedFunction: the test sets `open`, the function sets the rest.
// The fields are atomic because both threads use them without a lock, and the object has to
// outlive the function.
struct Gate {
    std::atomic<bool> open{false};
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
    std::atomic<ThreadId> idInside{0};
};

void gatedFunction(void* raw) {
    auto* gate = static_cast<Gate*>(raw);
    // Stored before `entered`, so a test that has seen `entered` can rely on the id.
    gate->idInside = ThisThread::getId();
    gate->entered = true;
    // Gives up after 10000 sleeps of at least 1 ms, so a test that fails before opening the gate
    // does not leave the function waiting for good.
    for (int i = 0; i < 10000 && !gate->open; ++i)
        std::this_thread::sleep_for(1ms);
    gate->left = true;
}

void countFunction(void* raw) { ++*static_cast<std::atomic<int>*>(raw); }

TEST(Thread, RunsJoinsAndNumbers) {
    Gate gate;
    Thread thread(gatedFunction, &gate);
    ASSERT_TRUE(waitFor([&] { return gate.entered.load(); }));
    EXPECT_TRUE(thread.joinable());
    const ThreadId id = thread.getId();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(id, gate.idInside.load());
    EXPECT_NE(id, ThisThread::getId());
    EXPECT_EQ(thread.getId(), id);  // numbered once

    gate.open = true;
    thread.join();
    // Already set when join() returns, which shows that join waited for the function to finish.
    EXPECT_TRUE(gate.left);
    EXPECT_FALSE(thread.joinable());
    // 0 stands for no running thread; real numbers start above it.
    EXPECT_EQ(thread.getId(), 0u);
    thread.join();    // nothing left: returns at once
    thread.detach();  // does nothing after join
}

TEST(Thread, ThisThreadIdIsStable) {
    const ThreadId mine = ThisThread::getId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(ThisThread::getId(), mine);
}

TEST(Thread, ReturnedFunctionIsReleasedByJoin) {
    // Each thread's function returns before join is called. Join must still
    // release the system thread, else the address space of a 32-bit process
    // runs out of thread stacks long before this loop ends and later threads
    // no longer start.
    constexpr int kRounds = 600;
    std::atomic<int> ran{0};
    for (int i = 0; i < kRounds; ++i) {
        Thread thread(countFunction, &ran);
        // joinable() turns false as soon as the function has returned, before join is called.
        ASSERT_TRUE(waitFor([&] { return !thread.joinable(); })) << "round " << i;
        EXPECT_EQ(thread.getId(), 0u);
        thread.join();
    }
    EXPECT_EQ(ran.load(), kRounds);
}

TEST(Thread, ReturnedFunctionIsReleasedByDestructor) {
    constexpr int kRounds = 600;
    std::atomic<int> ran{0};
    for (int i = 0; i < kRounds; ++i) {
        // No join here: the destructor at the end of the round has to release the returned thread,
        // and must not end the process as it does for one still running.
        Thread thread(countFunction, &ran);
        ASSERT_TRUE(waitFor([&] { return !thread.joinable(); })) << "round " << i;
    }
    EXPECT_EQ(ran.load(), kRounds);
}

TEST(Thread, DetachedThreadOutlivesItsObject) {
    // Declared outside the inner block so that it outlives the Thread object. The function gets
    // only a raw pointer, which keeps nothing alive.
    auto gate = std::make_shared<Gate>();
    {
        Thread thread(gatedFunction, gate.get());
        ASSERT_TRUE(waitFor([&] { return gate->entered.load(); }));
        thread.detach();
        EXPECT_FALSE(thread.joinable());
        EXPECT_EQ(thread.getId(), 0u);
    }  // destroyed while its function still runs
    // Opened only after the Thread object is gone, so the function surely outlives it.
    gate->open = true;
    ASSERT_TRUE(waitFor([&] { return gate->left.load(); }));
    // Give the ending thread time to mark its shared state; a write into the
    // destroyed object would show under the sanitisers.
    std::this_thread::sleep_for(50ms);
}

TEST(Thread, HardwareConcurrency) { EXPECT_GE(Thread::HardwareConcurrency(), 1u); }

TEST(AtomicNumber, ReadAndIncrement) {
    AtomicNumber<long> number(1);
    EXPECT_EQ(static_cast<long>(number), 1);
    // The prefix form gives the new value, fetchAndIncrement the old one: 1 becomes 2 and returns
    // 2, then 2 is returned and 3 remains.
    EXPECT_EQ(++number, 2);
    EXPECT_EQ(number.fetchAndIncrement(), 2);
    EXPECT_EQ(static_cast<long>(number), 3);
}

TEST(AtomicNumber, FetchAndIncrementHasNoGapNorDuplicate) {
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    AtomicNumber<long> counter(1);
    // One list per thread, all made before the threads start, so they share nothing but the
    // counter.
    std::vector<std::vector<long>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                taken[t].push_back(counter.fetchAndIncrement());
        });
    for (auto& th : threads)
        th.join();
    std::vector<long> all;
    for (const auto& v : taken) {
        // Within one thread the numbers must rise in the order they were taken.
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
        all.insert(all.end(), v.begin(), v.end());
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
    // Starting at 1, the 8 * 2000 numbers must sort to 1..16000; a gap or duplicate would shift an
    // element. The counter is then left at 16001.
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], static_cast<long>(i + 1));
    EXPECT_EQ(static_cast<long>(counter), kThreads * kEach + 1);
}

TEST(Mutex, GuardsACounter) {
    Mutex mutex;
    long value = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                // Held for one round only and released at its closing brace, so the threads can
                // alternate. `value` is a plain long, and without the lock increments could be
                // lost.
                MutexLocker lock(mutex);
                ++value;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(value, 20000);
}

TEST(ThisThread, ConcurrentNumberingGivesDistinctIds) {
    constexpr int kThreads = 8;
    std::vector<ThreadId> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ids[t] = ThisThread::getId();
            EXPECT_EQ(ThisThread::getId(), ids[t]);
        });
    for (auto& th : threads)
        th.join();
    // The set merges equal ids, so its size falls below 8 if two threads got the same number.
    // Slots start at 0, so a thread left without a number shows in the last check.
    std::set<ThreadId> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads));
    EXPECT_EQ(distinct.count(0), 0u);
}

}  // namespace
