// Fuzz target for the line receiver: the input is a script of audio of any content and length,
// line events of any code in any order, and ends of input in the middle, and it is also taken
// whole as the characters of a Japanese message. Beyond not crashing or reading out of bounds,
// every result must lie within the audio taken, no message may outgrow its layout, and at most
// 64 results may wait.
//
// The script, each step one byte and its operands (see fuzz_input.h):
//   0-3  audio: a count (u16, up to 4095) and that many samples (i16 each)
//   4    audio: a count (u16) of copies of one sample (i16), a long steady stretch cheaply
//   5    a line event: its code (u32)
//   6    the end of the input (the receiver goes on after it, as one that is used again)
//   7    the results taken, and checked, now
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "vornak_cid.h"

namespace {

using fuzz::check;

void check_result(const vornak_cid::line_result& r, int64_t now) {
    check(r.first_sample <= r.last_sample, "a result ends before it starts");
    check(r.last_sample <= now, "a result ends after the audio taken");
    if (const auto* f = std::get_if<vornak_cid::line_fsk_message>(&r.what)) {
        check(f->message.bytes.size() <= 258, "an FSK message longer than its layout allows");
        check(f->reception.corrected_bits <= 4, "more bits corrected than the retries turn over");
    } else if (const auto* j = std::get_if<vornak_cid::line_japanese_message>(&r.what)) {
        check(j->message.bytes.size() <= 300, "a Japanese message longer than any");
        check(j->reception.corrected_bits <= 8, "more bits corrected than the retries turn over");
    } else if (const auto* s = std::get_if<vornak_cid::stray_bytes>(&r.what)) {
        check(!s->bytes.empty() && s->bytes.size() <= 300, "stray bytes of no size or too many");
    } else if (const auto* a = std::get_if<vornak_cid::alert_signal>(&r.what)) {
        check(a->duration >= 0 && a->tone_count <= 2, "an alert out of shape");
    }
}

void take(vornak_cid::line_receiver& r) {
    check(r.waiting() <= 64, "more than 64 results waiting");
    while (auto got = r.next()) {
        check_result(*got, r.now());
    }
}

void run(fuzz::input in) {
    vornak_cid::line_receiver r;
    std::vector<int16_t> audio;
    int64_t taken = 0;
    while (!in.empty()) {
        const uint8_t op = in.u8() % 8;
        if (op < 4) {
            audio.resize(in.u16() % 4096);
            for (int16_t& s : audio) {
                s = in.i16();
            }
            r.samples(audio);
            taken += static_cast<int64_t>(audio.size());
        } else if (op == 4) {
            audio.assign(in.u16(), in.i16());
            r.samples(audio);
            taken += static_cast<int64_t>(audio.size());
        } else if (op == 5) {
            r.line_event(in.u32());
        } else if (op == 6) {
            r.finish();
        } else {
            take(r);
        }
        check(r.now() == taken, "the clock is not the samples taken");
    }
    r.finish();
    take(r);
    check(r.waiting() == 0, "results left after taking them all");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> whole(data, size);
    const vornak_cid::japanese_message m = vornak_cid::parse_japanese_message(whole);
    check(m.bytes.size() == size, "the Japanese parser lost characters");
    check(m.complete || m.outcome == vornak_cid::verdict::incomplete,
          "an incomplete Japanese message with another verdict");
    run(fuzz::input(data, size));
    return 0;
}
