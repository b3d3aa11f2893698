#include "dsp/agc.h"

#include <bit>
#include <cstring>

namespace vornak {

void agc_state::agc_reset() {
    gain = agc_detail::initial_gain;
    in_power = agc_detail::initial_power;
    out_power = agc_detail::initial_power;
    smoothing = agc_detail::smoothing;
    adapt_rate = agc_detail::adapt_rate;
    target_power = agc_detail::target_power;
    weight_offset = agc_detail::weight_offset;
    out_scale = agc_detail::out_scale;
    gain_min = agc_detail::gain_min;
    gain_max = agc_detail::gain_max;
}

int32_t apply_agc(agc_state& s, int16_t sample) {
    agc_detail::moving m{s.gain, s.in_power, s.out_power};
    const int32_t out = agc_detail::level(m, sample);
    s.gain = m.gain;
    s.in_power = m.in_power;
    s.out_power = m.out_power;
    return out;
}

void apply_agc_block(agc_state& s, int16_t* samples, int count) {
    agc_detail::moving m{s.gain, s.in_power, s.out_power};
    for (int i = 0; i < count; ++i) {
        samples[i] = static_cast<int16_t>(agc_detail::level(m, samples[i]));
    }
    s.gain = m.gain;
    s.in_power = m.in_power;
    s.out_power = m.out_power;
}

namespace {

// Bit for bit: what the levelling of a block depends on.
bool same_bits(const agc_state& a, const agc_detail::moving& b) {
    const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
    return bits(a.gain) == bits(b.gain) && bits(a.in_power) == bits(b.in_power) &&
           bits(a.out_power) == bits(b.out_power);
}

}  // namespace

void agc_run_ahead::finish(agc_state& state, int16_t* block) {
    const int count = at_.end;
    const size_t bytes = static_cast<size_t>(count) * sizeof(int16_t);
    if (!same_bits(state, start_) || std::memcmp(block, input_, bytes) != 0) {
        apply_agc_block(state, block, count);
        return;
    }
    cursor at = at_;
    while (at.next < count) {
        at.step();
    }
    std::memcpy(block, out_, bytes);
    state.gain = at.state.gain;
    state.in_power = at.state.in_power;
    state.out_power = at.state.out_power;
}

}  // namespace vornak
