#include "support/fsk_signals.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

// The transmitter's level lives in its FSK state, which spandsp exposes on request.
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

namespace test {

namespace {

constexpr double sample_rate_hz = 8000.0;
constexpr double bit_rate = 1200.0;

int spandsp_standard(cid_standard standard) {
    return standard == cid_standard::bell202 ? ADSI_STANDARD_CLASS : ADSI_STANDARD_CLIP;
}

// Peak amplitude of a sine at level_dbm0, as spandsp scales its tones.
double sine_amplitude(double level_dbm0) {
    return 32767.0 * std::pow(10.0, (level_dbm0 - DBM0_MAX_SINE_POWER) / 20.0);
}

int16_t saturate(double v) {
    return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

void append_text(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// The length takes one byte, so a text must have at most 255 characters for the field to be well
// formed.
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
    // A sum of 250 gives 6. The outer modulo is for a sum that is already a multiple of 256, where
    // the subtraction gives 256 and the checksum has to be 0.
    body.push_back(static_cast<uint8_t>((256 - sum % 256) % 256));
    return body;
}

std::vector<uint8_t> sdmf_message(const std::string& datetime, const std::string& number) {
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
    // The length is known only once the fields are in, so it replaces the 0 put there at first. It
    // leaves out the type and length bytes: texts of 8, 10 and 4 characters give 10 + 12 + 6 = 28.
    body[1] = static_cast<uint8_t>(body.size() - 2);
    return with_checksum(body);
}

std::vector<uint8_t> spandsp_sdmf_body(const std::string& datetime, const std::string& number) {
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, ADSI_STANDARD_CLASS);
    uint8_t msg[256];
    int len = adsi_add_field(tx, msg, -1, CLASS_SDMF_CALLERID, nullptr, 0);
    len = adsi_add_field(tx, msg, len, 0, reinterpret_cast<const uint8_t*>(datetime.data()),
                         static_cast<int>(datetime.size()));
    len = adsi_add_field(tx, msg, len, 0, reinterpret_cast<const uint8_t*>(number.data()),
                         static_cast<int>(number.size()));
    adsi_tx_free(tx);
    msg[1] = static_cast<uint8_t>(len - 2);
    return {msg, msg + len};
}

std::vector<uint8_t> spandsp_mdmf_body(cid_standard standard, const std::string& datetime,
                                       const std::string& number, const std::string& name) {
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, spandsp_standard(standard));
    uint8_t msg[256];
    int len = adsi_add_field(tx, msg, -1, CLASS_MDMF_CALLERID, nullptr, 0);
    const std::pair<uint8_t, const std::string*> fields[] = {
        {MCLASS_DATETIME, &datetime}, {MCLASS_CALLER_NUMBER, &number}, {MCLASS_CALLER_NAME, &name}};
    for (const auto& [type, text] : fields) {
        len = adsi_add_field(tx, msg, len, type, reinterpret_cast<const uint8_t*>(text->data()),
                             static_cast<int>(text->size()));
    }
    adsi_tx_free(tx);
    msg[1] = static_cast<uint8_t>(len - 2);
    return {msg, msg + len};
}

std::vector<int16_t> adsi_signal(cid_standard standard, std::span<const uint8_t> body,
                                 float level_dbm0) {
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, spandsp_standard(standard));
    if (tx == nullptr) {
        throw std::runtime_error("adsi_tx_init failed");
    }
    if (adsi_tx_put_message(tx, body.data(), static_cast<int>(body.size())) <= 0) {
        adsi_tx_free(tx);
        throw std::runtime_error("adsi_tx_put_message refused the message");
    }
    fsk_tx_power(&tx->fsktx, level_dbm0);
    std::vector<int16_t> out;
    int16_t block[160];
    for (;;) {
        const int n = adsi_tx(tx, block, 160);
        out.insert(out.end(), block, block + std::max(n, 0));
        if (n < 160) {
            break;
        }
    }
    adsi_tx_free(tx);
    return out;
}

fsk_tone_plan tone_plan(cid_standard standard) {
    // The plan's defaults are already the Bell 202 tones, so only V.23 changes them.
    fsk_tone_plan plan;
    if (standard == cid_standard::v23) {
        plan.mark_hz = 1300.0;
        plan.space_hz = 2100.0;
    }
    return plan;
}

std::vector<int16_t> fsk_signal(const fsk_tone_plan& plan, std::span<const uint8_t> bits) {
    const double mark_amp = sine_amplitude(plan.level_dbm0 + plan.twist_db / 2.0);
    const double space_amp = sine_amplitude(plan.level_dbm0 - plan.twist_db / 2.0);
    const double scale = 1.0 + plan.offset;
    const auto n = static_cast<size_t>(std::ceil(bits.size() * sample_rate_hz / bit_rate));
    std::vector<int16_t> out(n);
    double phase = plan.start_phase;
    for (size_t k = 0; k < n; ++k) {
        const size_t bit =
            std::min(bits.size() - 1, static_cast<size_t>(k * bit_rate / sample_rate_hz));
        const bool mark = bits[bit] != 0;
        out[k] = saturate((mark ? mark_amp : space_amp) * std::cos(phase));
        const double f = (mark ? plan.mark_hz : plan.space_hz) * scale;
        phase =
            std::fmod(phase + 2.0 * std::numbers::pi * f / sample_rate_hz, 2.0 * std::numbers::pi);
    }
    return out;
}

std::vector<uint8_t> caller_id_bits(std::span<const uint8_t> bytes, int seizure_bits, int mark_bits,
                                    int tail_bits) {
    std::vector<uint8_t> bits;
    for (int i = 0; i < seizure_bits; ++i) {
        // An even seizure_bits ends on a 1 and runs straight into the mark bits.
        bits.push_back(static_cast<uint8_t>(i & 1));
    }
    bits.insert(bits.end(), static_cast<size_t>(mark_bits), 1);
    for (uint8_t byte : bytes) {
        // Ten bits per byte: 0x04 goes out as 0, 00100000, 1.
        bits.push_back(0);
        for (int i = 0; i < 8; ++i) {
            bits.push_back(static_cast<uint8_t>((byte >> i) & 1));
        }
        bits.push_back(1);
    }
    bits.insert(bits.end(), static_cast<size_t>(tail_bits), 1);
    return bits;
}

void add_noise(std::vector<int16_t>& samples, float level_dbm0, int seed, size_t begin,
               std::optional<size_t> end) {
    awgn_state_t* noise = awgn_init_dbm0(nullptr, seed, level_dbm0);
    const size_t stop = std::min(end.value_or(samples.size()), samples.size());
    for (size_t i = begin; i < stop; ++i) {
        samples[i] = saturate(static_cast<double>(samples[i]) + awgn(noise));
    }
    awgn_free(noise);
}

std::vector<int16_t> on_line(std::span<const int16_t> burst, float burst_level_dbm0,
                             std::optional<float> snr_db, int seed, int lead_in, int tail) {
    std::vector<int16_t> line(static_cast<size_t>(lead_in));
    line.insert(line.end(), burst.begin(), burst.end());
    const size_t burst_end = line.size();
    line.resize(line.size() + static_cast<size_t>(tail));
    if (snr_db) {
        add_noise(line, burst_level_dbm0 - *snr_db, seed, 0, burst_end);
    }
    return line;
}

namespace {
void collect_message(void* user_data, const uint8_t* msg, int len) {
    auto* out = static_cast<std::vector<std::vector<uint8_t>>*>(user_data);
    out->emplace_back(msg, msg + len);
}
}  // namespace

std::vector<std::vector<uint8_t>> adsi_receive(cid_standard standard,
                                               std::span<const int16_t> samples) {
    std::vector<std::vector<uint8_t>> messages;
    adsi_rx_state_t* rx =
        adsi_rx_init(nullptr, spandsp_standard(standard), collect_message, &messages);
    for (size_t start = 0; start < samples.size(); start += 160) {
        const size_t n = std::min<size_t>(160, samples.size() - start);
        adsi_rx(rx, samples.data() + start, static_cast<int>(n));
    }
    adsi_rx_free(rx);
    return messages;
}

}  // namespace test
