#include "stop_signal.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace kivo_decode::stop_signal {
namespace {

// Interrupts a blocking read in the thread it is sent to. Its default action is to be ignored,
// so one that arrives before the handler is set does no harm.
constexpr int wake_signal = SIGURG;

struct watched {
    int fd;
    pthread_t thread;
};

std::atomic<int> stop_signal_number{0};
std::atomic<bool> installed{false};
std::atomic<bool> finishing{false};
std::mutex watched_lock;  // guards watches and null_fd; never held across a blocking call
std::vector<watched> watches;
int null_fd = -1;
std::thread waiter;

void on_wake(int) {}

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void stop(int signal_number) {
    stop_signal_number.store(signal_number);
    const std::lock_guard<std::mutex> guard(watched_lock);
    for (const watched& w : watches) {
        // dup2 first: a read that starts after it finds the end at once, and one already
        // waiting is interrupted and, retried, finds it too.
        ::dup2(null_fd, w.fd);
        ::pthread_kill(w.thread, wake_signal);
    }
}

void wait_for_signals() {
    const sigset_t set = stop_signals();
    while (!finishing.load()) {
        const timespec tick{0, 100'000'000};
        const int signal_number = ::sigtimedwait(&set, nullptr, &tick);
        if (signal_number == SIGINT || signal_number == SIGTERM) {
            stop(signal_number);
            break;
        }
    }
    // The next one takes its default course, in this thread, the only one that lets it in:
    // the program ends at once.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    while (!finishing.load()) {
        const timespec tick{0, 100'000'000};
        ::nanosleep(&tick, nullptr);
    }
}

}  // namespace

void install() {
    struct sigaction wake {};
    wake.sa_handler = on_wake;
    sigemptyset(&wake.sa_mask);
    wake.sa_flags = 0;  // no SA_RESTART: the read must return
    ::sigaction(wake_signal, &wake, nullptr);
    null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const sigset_t set = stop_signals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    installed.store(true);
    waiter = std::thread(wait_for_signals);
}

void uninstall() {
    if (!installed.exchange(false)) {
        return;
    }
    finishing.store(true);
    ::pthread_kill(waiter.native_handle(), wake_signal);  // cuts its wait short
    waiter.join();
}

bool requested() {
    return stop_signal_number.load() != 0;
}

int exit_status() {
    const int signal_number = stop_signal_number.load();
    return signal_number != 0 ? 128 + signal_number : 0;
}

watch::watch(int fd) : fd_(fd) {
    if (!installed.load()) {
        return;
    }
    const std::lock_guard<std::mutex> guard(watched_lock);
    watches.push_back(watched{fd, ::pthread_self()});
    if (requested()) {
        ::dup2(null_fd, fd);  // the stop came first: nothing is left to read
    }
}

watch::~watch() {
    const std::lock_guard<std::mutex> guard(watched_lock);
    // By its thread too: a number closed behind a watch's back may be another thread's now.
    for (auto it = watches.begin(); it != watches.end(); ++it) {
        if (it->fd == fd_ && ::pthread_equal(it->thread, ::pthread_self()) != 0) {
            watches.erase(it);
            break;
        }
    }
}

}  // namespace kivo_decode::stop_signal
