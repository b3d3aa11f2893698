// SIGINT and SIGTERM ask the run to stop: every input stops after its current frame, closes what
// it writes and prints what it found, and the program exits with 128 + the signal's number.
// install() blocks both signals in the calling thread (so in every thread it starts afterwards)
// and waits for them on a thread of its own, which then asks for the stop through token(): the
// decoding sessions end after their frame, and a read that waits on a pipe or a terminal is
// woken (decode/audio_input.h). A second signal ends the program at once, after what install()
// was given to do before that. Without install(), nothing asks for a stop.
#ifndef KIVO_DECODE_STOP_SIGNAL_H
#define KIVO_DECODE_STOP_SIGNAL_H

#include <functional>
#include <stop_token>

namespace kivo_decode::stop_signal {

// Call once, from main, before any other thread starts; uninstall() before main returns.
// before_sudden_end runs on the signals' own thread when a second signal is about to end the
// program.
void install(std::function<void()> before_sudden_end = {});
void uninstall();

std::stop_token token();
// 128 + the signal that asked for the stop; 0 when none did.
int exit_status();

}  // namespace kivo_decode::stop_signal

#endif
