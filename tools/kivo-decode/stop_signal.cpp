#include "stop_signal.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>
#include <utility>

namespace kivo_decode::stop_signal {
namespace {

std::atomic<int> stop_signal_number{0};
std::atomic<bool> installed{false};
std::stop_source stop_source;
std::thread waiter;
int signals_fd = -1;
int finish_fd = -1;  // written by uninstall()
std::function<void()> last_words;

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Waits for poll's events on the descriptors; false when the wait failed for good.
bool wait_for(pollfd* fds, nfds_t count) {
    while (::poll(fds, count, -1) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// The next signal, or 0 when uninstall() came first or the wait failed.
int next_signal() {
    pollfd fds[2] = {{finish_fd, POLLIN, 0}, {signals_fd, POLLIN, 0}};
    if (!wait_for(fds, 2) || (fds[0].revents & POLLIN) != 0) {
        return 0;
    }
    signalfd_siginfo info{};
    if (::read(signals_fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
        return 0;
    }
    return static_cast<int>(info.ssi_signo);
}

void wait_for_signals() {
    const int first = next_signal();
    if (first == 0) {
        return;
    }
    stop_signal_number.store(first);
    stop_source.request_stop();
    const int second = next_signal();
    if (second == 0) {
        return;
    }
    if (last_words) {
        last_words();
    }
    // It takes its default course, in this thread, the only one that lets it in: the program
    // ends at once.
    ::signal(second, SIG_DFL);
    const sigset_t set = stop_signals();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(second);
}

}  // namespace

void install(std::function<void()> before_sudden_end) {
    last_words = std::move(before_sudden_end);
    const sigset_t set = stop_signals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signals_fd = ::signalfd(-1, &set, SFD_CLOEXEC);
    finish_fd = ::eventfd(0, EFD_CLOEXEC);
    if (signals_fd < 0 || finish_fd < 0) {
        // Without them the signals keep their default course: a stop ends the program at once.
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return;
    }
    installed.store(true);
    waiter = std::thread(wait_for_signals);
}

void uninstall() {
    if (!installed.exchange(false)) {
        return;
    }
    const uint64_t one = 1;
    while (::write(finish_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    waiter.join();
    ::close(signals_fd);
    ::close(finish_fd);
}

std::stop_token token() {
    return stop_source.get_token();
}

int exit_status() {
    const int signal_number = stop_signal_number.load();
    return signal_number != 0 ? 128 + signal_number : 0;
}

}  // namespace kivo_decode::stop_signal
