#include "decode/stop_wake.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <mutex>

namespace vornak_decode {
namespace {

// Its default action is to be ignored, so one that arrives before the handler is set, or after
// the wait it was sent for has ended, does no harm.
constexpr int wake_signal = SIGURG;

void on_wake(int) {}

void install_wake_handler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(wake_signal, nullptr, &current) != 0 ||
            (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) {
            return;  // the process's own
        }
        struct sigaction wake {};
        wake.sa_handler = on_wake;
        sigemptyset(&wake.sa_mask);
        wake.sa_flags = 0;  // no SA_RESTART: the call must return
        ::sigaction(wake_signal, &wake, nullptr);
    });
}

// Opened once, outside any stop's callback, and never closed.
int null_descriptor(wait_kind kind) {
    static const int reading = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    static const int writing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    return kind == wait_kind::read ? reading : writing;
}

}  // namespace

descriptor_waker::descriptor_waker(int fd, wait_kind kind, const std::stop_token& stop)
    : fd_(fd),
      null_fd_((install_wake_handler(), null_descriptor(kind))),
      waiter_(::pthread_self()),
      callback_(stop, [this] { wake(); }) {}

void descriptor_waker::wake() {
    // dup2 first: a call that starts after it finds /dev/null at once, and one already waiting
    // is interrupted and, retried, finds it too.
    ::dup2(null_fd_, fd_);
    woken_.store(true);
    ::pthread_kill(waiter_, wake_signal);
}

}  // namespace vornak_decode
