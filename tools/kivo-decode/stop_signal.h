// SIGINT and SIGTERM ask the run to stop: every input stops after its current frame, closes what
// it writes and prints what it found, and the program exits with 128 + the signal's number.
// install() blocks both signals in the calling thread (so in every thread it starts afterwards)
// and waits for them on a thread of its own. A read that would wait for ever on a pipe or a
// terminal is woken: each such input is registered with a watch, and on a stop its descriptor
// is made to read from /dev/null and its thread is interrupted. A second signal ends the
// program at once. Without install(), requested() stays false and watches do nothing.
#ifndef KIVO_DECODE_STOP_SIGNAL_H
#define KIVO_DECODE_STOP_SIGNAL_H

namespace kivo_decode::stop_signal {

// Call once, from main, before any other thread starts; uninstall() before main returns.
void install();
void uninstall();

bool requested();
// 128 + the signal that asked for the stop; 0 when none did.
int exit_status();

// While it lives, a stop makes the descriptor read as at its end and interrupts a read that the
// constructing thread is waiting in. Destroy it before closing the descriptor.
class watch {
public:
    explicit watch(int fd);
    ~watch();
    watch(const watch&) = delete;
    watch& operator=(const watch&) = delete;

private:
    int fd_;
};

}  // namespace kivo_decode::stop_signal

#endif
