// The DTMF detector with its state and steps opened up for unit tests, and a way to feed it
// audio frame by frame. For tests that link the library's internals.
#ifndef VORNAK_TESTKIT_DTMF_PROBE_H
#define VORNAK_TESTKIT_DTMF_PROBE_H

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "dsp/dtmf_decoder.h"

namespace test {

class dtmf_probe : public vornak::dtmf_decoder {
public:
    using dtmf_decoder::peaks;

    using dtmf_decoder::check_presence;
    using dtmf_decoder::check_relative;
    using dtmf_decoder::check_twist;
    using dtmf_decoder::compute_energies;
    using dtmf_decoder::find_peaks;
    using dtmf_decoder::normalize_frame;

    using dtmf_decoder::coef;
    using dtmf_decoder::digit_keys;
    using dtmf_decoder::energy;
    using dtmf_decoder::goertzel_state;
    using dtmf_decoder::last_digit;
    using dtmf_decoder::offhook;
    using dtmf_decoder::rearm_count;
    using dtmf_decoder::samples;
    using dtmf_decoder::thr_presence;
    using dtmf_decoder::thr_rowrel;
    using dtmf_decoder::twist_col;
    using dtmf_decoder::twist_row;

    // Feeds the audio in 160-sample frames (the last padded with silence) and returns the codes
    // reported, in order.
    std::vector<int> run(std::span<const int16_t> audio, uint8_t mode) {
        std::vector<int> codes;
        for (size_t start = 0; start < audio.size(); start += vornak::frame_samples) {
            int16_t frame[vornak::frame_samples] = {};
            std::copy_n(audio.begin() + static_cast<std::ptrdiff_t>(start),
                        std::min<size_t>(vornak::frame_samples, audio.size() - start), frame);
            uint16_t code = no_digit;
            if (detect_frame(frame, &code, mode)) {
                codes.push_back(code);
            }
        }
        return codes;
    }
};

}  // namespace test

#endif
