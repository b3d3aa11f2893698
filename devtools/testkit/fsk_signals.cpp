/*
 * Builds caller-ID transmissions in steps that feed one another: text fields become message bytes
 * with a checksum, the bytes become a framed bit sequence, and the bits become FSK samples.
 * Further functions take a finished burst and overdrive it, add an echo or surround it with
 * silence, each returning a new vector, so they can be chained in the order a test needs. Sample
 * values computed in floating point go through one shared rounding and limiting step.
 */
#include "testkit/fsk_signals.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <stdexcept>

namespace test {

namespace {

constexpr double sample_rate_hz = 8000.0;
constexpr double bit_rate = 1200.0;

// Peak amplitude of a sine at level_dbm0, as spandsp scales its tones: a sine at 0 dBm0 has its
// peak 3.14 dB below full scale (spandsp's DBM0_MAX_SINE_POWER, a float).
double sine_amplitude(double level_dbm0) {
    constexpr double max_sine_dbm0 = 3.14f;
    return 32767.0 * std::pow(10.0, (level_dbm0 - max_sine_dbm0) / 20.0);
}

int16_t saturate(double v) {
    return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

void append_text(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

void append_field(std::vector<uint8_t>& out, uint8_t type, const std::string& text) {
    out.push_back(type);
    out.push_back(static_cast<uint8_t>(text.size()));
    append_text(out, text);
}

}  // namespace

const char* standard_name(cid_standard standard) {
    return standard == cid_standard::bell202 ? "Bell 202" : "V.23";
}

std::vector<uint8_t> with_checksum(std::vector<uint8_t> body) {
    uint32_t sum = 0;
    for (uint8_t b : body) {
        sum += b;
    }
    // The outer modulo matters when the sum is already a multiple of 256: 256 - 0 would be 256,
    // and the checksum has to be 0. A sum of 300 leaves 44 and gives 212.
    body.push_back(static_cast<uint8_t>((256 - sum % 256) % 256));
    return body;
}

std::vector<uint8_t> sdmf_message(const std::string& datetime, const std::string& number) {
    // The length counts the payload alone, without type, length or checksum: 8 date characters and
    // 10 digits give 18.
    std::vector<uint8_t> body{0x04, static_cast<uint8_t>(datetime.size() + number.size())};
    append_text(body, datetime);
    append_text(body, number);
    return with_checksum(body);
}

std::vector<uint8_t> mdmf_message(const std::string& datetime, const std::string& number,
                                  const std::string& name) {
    std::vector<uint8_t> body{0x80, 0};
    append_field(body, 0x01, datetime);
    append_field(body, 0x02, number);
    append_field(body, 0x07, name);
    // Filled in once the fields are there, and before the checksum, which has to cover it. The 2
    // takes off the type and length bytes: texts of 8, 10 and 5 characters, each with a 2-byte
    // header, give 29.
    body[1] = static_cast<uint8_t>(body.size() - 2);
    return with_checksum(body);
}

fsk_tone_plan tone_plan(cid_standard standard) {
    // The plan's defaults are already the Bell 202 tones, so only V.23 replaces them.
    fsk_tone_plan plan;
    if (standard == cid_standard::v23) {
        plan.mark_hz = 1300.0;
        plan.space_hz = 2100.0;
    }
    return plan;
}

std::vector<int16_t> fsk_signal(const fsk_tone_plan& plan, std::span<const uint8_t> bits) {
    // Half the twist goes to each side, which keeps the mean in dB at level_dbm0: -20 with a twist
    // of 6 gives mark -17 and space -23.
    const double mark_amp = sine_amplitude(plan.level_dbm0 + plan.twist_db / 2.0);
    const double space_amp = sine_amplitude(plan.level_dbm0 - plan.twist_db / 2.0);
    const double scale = 1.0 + plan.offset;
    // A bit lasts 6 2/3 samples, so three bits take exactly 20 and a single bit is rounded up to
    // 7. No bits give no samples, and the loop that uses bits.size() - 1 is not entered.
    const auto n = static_cast<size_t>(
        std::ceil(static_cast<double>(bits.size()) * sample_rate_hz / bit_rate));
    std::vector<int16_t> out(n);
    double phase = plan.start_phase;
    for (size_t k = 0; k < n; ++k) {
        // The bit follows from the sample's time, so the fractional bit length never adds up to a
        // drift: samples 0-6 fall in bit 0, 7-13 in bit 1 and 14-19 in bit 2.
        const size_t bit =
            std::min(bits.size() - 1,
                     static_cast<size_t>(static_cast<double>(k) * bit_rate / sample_rate_hz));
        const bool mark = bits[bit] != 0;
        out[k] = saturate((mark ? mark_amp : space_amp) * std::cos(phase));
        const double f = (mark ? plan.mark_hz : plan.space_hz) * scale;
        // The phase runs on when the tone changes, so the wave has no jump at a bit edge; the wrap
        // keeps the argument small over long bursts.
        phase =
            std::fmod(phase + 2.0 * std::numbers::pi * f / sample_rate_hz, 2.0 * std::numbers::pi);
    }
    return out;
}

std::vector<int16_t> driven_over_full_scale(std::span<const int16_t> burst, double over_db) {
    int32_t peak = 0;
    for (int16_t v : burst) {
        // Widened first because the magnitude of -32768 does not fit in 16 bits.
        peak = std::max(peak, std::abs(static_cast<int32_t>(v)));
    }
    if (peak == 0) {
        throw std::invalid_argument("driven_over_full_scale: a silent burst");
    }
    const double gain = 32767.0 * std::pow(10.0, over_db / 20.0) / peak;
    std::vector<int16_t> out(burst.size());
    std::transform(burst.begin(), burst.end(), out.begin(),
                   [gain](int16_t v) { return saturate(gain * v); });
    return out;
}

std::vector<int16_t> with_echo(std::span<const int16_t> burst, int delay, double gain_db) {
    if (delay < 0) {
        throw std::invalid_argument("with_echo: a negative delay");
    }
    const double gain = std::pow(10.0, gain_db / 20.0);
    const auto d = static_cast<size_t>(delay);
    // Longer by the delay so that the end of the echo is not cut off.
    std::vector<double> sum(burst.size() + d, 0.0);
    for (size_t i = 0; i < burst.size(); ++i) {
        sum[i] += burst[i];
        sum[i + d] += gain * burst[i];
    }
    std::vector<int16_t> out(sum.size());
    std::transform(sum.begin(), sum.end(), out.begin(), saturate);
    return out;
}

std::vector<int16_t> between_silences(std::span<const int16_t> burst, int lead_in, int tail) {
    std::vector<int16_t> line(static_cast<size_t>(lead_in));
    line.insert(line.end(), burst.begin(), burst.end());
    line.resize(line.size() + static_cast<size_t>(tail));
    return line;
}

std::vector<uint8_t> caller_id_bits(std::span<const uint8_t> bytes, int seizure_bits, int mark_bits,
                                    int tail_bits) {
    std::vector<uint8_t> bits;
    for (int i = 0; i < seizure_bits; ++i) {
        bits.push_back(static_cast<uint8_t>(i & 1));
    }
    bits.insert(bits.end(), static_cast<size_t>(mark_bits), 1);
    for (uint8_t byte : bytes) {
        // Ten bits for each byte: 0x04 goes out as 0, then 0 0 1 0 0 0 0 0, then 1.
        bits.push_back(0);
        for (int i = 0; i < 8; ++i) {
            bits.push_back(static_cast<uint8_t>((byte >> i) & 1));
        }
        bits.push_back(1);
    }
    bits.insert(bits.end(), static_cast<size_t>(tail_bits), 1);
    return bits;
}

}  // namespace test
