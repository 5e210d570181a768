#pragma once
// TWorker: one thread beside the caller's that runs one job at a time, so
// that a file's reads or writes go on on another processor while the caller
// works on the bytes before or after them.
//
// Submit hands a job over once the one before it is done; Wait returns once
// the job in hand is done. A job's exception is kept and thrown, the same
// exception, by the caller's next Submit or Wait, and no job runs after it;
// so an error reads the same as if the caller had done the job itself. The
// thread takes no signal sent to the process (SIGINT and its kin reach the
// caller's thread, as in a program of one thread); the signals a job's own
// system calls raise (SIGXFSZ, SIGPIPE) act as they would in the caller's.
//
// The destructor waits for the job in hand and drops its error: the caller
// leaves by an error of its own, or has asked with Wait.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace korvanta {

class TWorker {
public:
    TWorker();
    ~TWorker();
    TWorker(const TWorker&) = delete;
    TWorker& operator=(const TWorker&) = delete;

    void Submit(std::function<void()> job);
    void Wait();

private:
    void run();
    // With the lock held: waits until no job is in hand; throws a kept error.
    void settle(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    std::exception_ptr error_;
    // Changed with mutex_ held; read without it too, by a thread that spins.
    std::atomic<bool> busy_{false};  // a job is in hand, waiting or running
    std::atomic<bool> stopping_{false};
    std::thread thread_;  // last: started once the rest is in place
};

}  // namespace korvanta
