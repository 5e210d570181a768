#include "platform/Worker.h"

#include <pthread.h>
#include <signal.h>

#include <utility>

namespace korvanta {

TWorker::TWorker()
{
    // The thread starts with the mask in force where it is made.
    sigset_t all;
    sigfillset(&all);
    for (const int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGXFSZ, SIGPIPE}) sigdelset(&all, own);
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

TWorker::~TWorker()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

namespace {

// How long a thread that waits for the other spins before it sleeps: about
// as long as the caller takes to ready the next job (a band of pixels). A
// sleeping thread is woken through the system, which on a virtual machine
// costs tens of microseconds on both processors; spinning costs none when
// the other thread is as quick as that.
constexpr int kSpins = 4000;

template <class Ready>
void Spin(Ready ready)
{
    for (int i = 0; i < kSpins && !ready(); ++i) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

}  // namespace

void TWorker::Submit(std::function<void()> job)
{
    Spin([this] { return !busy_.load(std::memory_order_acquire); });
    std::unique_lock lock(mutex_);
    settle(lock);
    job_ = std::move(job);
    busy_ = true;
    lock.unlock();
    changed_.notify_all();
}

void TWorker::Wait()
{
    Spin([this] { return !busy_.load(std::memory_order_acquire); });
    std::unique_lock lock(mutex_);
    settle(lock);
}

void TWorker::settle(std::unique_lock<std::mutex>& lock)
{
    changed_.wait(lock, [this] { return !busy_; });
    if (error_) std::rethrow_exception(error_);
}

void TWorker::run()
{
    for (;;) {
        Spin([this] { return busy_.load(std::memory_order_acquire) || stopping_.load(std::memory_order_acquire); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || busy_; });
        if (!busy_) return;
        const std::function<void()> job = std::move(job_);
        lock.unlock();
        std::exception_ptr error;
        try {
            job();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        // After an error no job comes: Submit throws it instead.
        error_ = error;
        busy_ = false;
        lock.unlock();
        changed_.notify_all();
    }
}

}  // namespace korvanta
