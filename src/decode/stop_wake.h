// Ends a wait on a descriptor when a stop is asked for. The descriptor is made to lead to
// /dev/null, so that a read finds the end at once and a write goes nowhere, and the thread
// that made the waker is sent SIGURG, which interrupts a read, write or poll it waits in. For
// it the first waker installs an empty handler without SA_RESTART, unless the process has a
// handler of its own there (SIGURG is otherwise ignored, and only sockets that ask for it get
// one from the system). The stop's callback runs on the thread that asks for the stop;
// destroying the waker waits for a callback under way, so the descriptor is never touched after
// the waker is gone.
#ifndef VORNAK_DECODE_STOP_WAKE_H
#define VORNAK_DECODE_STOP_WAKE_H

#include <pthread.h>

#include <atomic>
#include <functional>
#include <stop_token>

namespace vornak_decode {

enum class wait_kind { read, write };

class descriptor_waker {
public:
    descriptor_waker(int fd, wait_kind kind, const std::stop_token& stop);
    descriptor_waker(const descriptor_waker&) = delete;
    descriptor_waker& operator=(const descriptor_waker&) = delete;

    // The stop came: the descriptor leads to /dev/null now.
    bool woken() const { return woken_.load(); }

private:
    void wake();

    int fd_;
    int null_fd_;
    pthread_t waiter_;
    std::atomic<bool> woken_{false};
    std::stop_callback<std::function<void()>> callback_;  // last: it may run at once
};

}  // namespace vornak_decode

#endif
