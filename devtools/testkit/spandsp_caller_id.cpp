#include "testkit/spandsp_caller_id.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

// The transmitter's level lives in its FSK state, which spandsp exposes on request.
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

namespace test {

namespace {

int spandsp_standard(cid_standard standard) {
    return standard == cid_standard::bell202 ? ADSI_STANDARD_CLASS : ADSI_STANDARD_CLIP;
}

int16_t saturate(double v) {
    return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

}  // namespace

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
    std::vector<int16_t> line = between_silences(burst, lead_in, tail);
    const size_t burst_end = static_cast<size_t>(lead_in) + burst.size();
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
