// The thread beside the caller's: jobs run in order, one at a time, on the
// other thread; a job's exception comes back to the caller as the same
// exception and stops the jobs after it; and signals sent to the process
// never land on the worker.

#include "platform/Worker.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Errors.h"

namespace korvanta {
namespace {

TEST(Worker, RunsJobsInOrderOneAtATimeOnItsOwnThread)
{
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    bool onCaller = false;
    const std::thread::id caller = std::this_thread::get_id();
    {
        TWorker worker;
        for (int i = 0; i < 50; ++i)
            worker.Submit([&, i] {
                if (running.fetch_add(1) != 0) overlapped = true;
                if (std::this_thread::get_id() == caller) onCaller = true;
                std::this_thread::yield();
                order.push_back(i);
                running.fetch_sub(1);
            });
        worker.Wait();
        ASSERT_EQ(order.size(), 50u);  // all done once Wait returns
    }
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(onCaller);
}

TEST(Worker, AJobsErrorComesBackAsTheSameExceptionAndStopsTheJobsAfterIt)
{
    struct Row {
        const char* name;
        bool byWait;  // thrown by Wait, else by the next Submit
    };
    for (const Row row : {Row{"by Wait", true}, Row{"by Submit", false}}) {
        SCOPED_TRACE(row.name);
        TWorker worker;
        int ranAfter = 0;
        worker.Submit([] {
            throw EInOutError(TIoOperation::Write, TIoFault::System, "out.bmp", 28,
                              "Cannot write \"out.bmp\": No space left on device.");
        });
        try {
            if (row.byWait)
                worker.Wait();
            else
                worker.Submit([&] { ++ranAfter; });
            ADD_FAILURE() << "nothing thrown";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Path, "out.bmp");
            EXPECT_EQ(e.ErrorCode, 28);
            EXPECT_STREQ(e.what(), "Cannot write \"out.bmp\": No space left on device.");
        }
        // Kept: every later call says it again, and runs nothing.
        EXPECT_THROW(worker.Submit([&] { ++ranAfter; }), EInOutError);
        EXPECT_THROW(worker.Wait(), EInOutError);
        EXPECT_EQ(ranAfter, 0);
    }
    // The destructor drops an error nobody asked for.
    TWorker unasked;
    unasked.Submit([] { throw std::runtime_error("dropped"); });
}

TEST(Worker, TakesNoSignalSentToTheProcess)
{
    sigset_t mask;
    sigemptyset(&mask);
    TWorker worker;
    worker.Submit([&] { ::pthread_sigmask(SIG_BLOCK, nullptr, &mask); });
    worker.Wait();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGUSR1})
        EXPECT_EQ(sigismember(&mask, signal), 1) << strsignal(signal);
    // Raised by the job's own system calls: act as on the caller's thread.
    for (const int signal : {SIGXFSZ, SIGPIPE, SIGSEGV, SIGBUS})
        EXPECT_EQ(sigismember(&mask, signal), 0) << strsignal(signal);
    // The caller's own mask is as it was.
    sigset_t own;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &own);
    EXPECT_EQ(sigismember(&own, SIGINT), 0);
}

}  // namespace
}  // namespace korvanta
