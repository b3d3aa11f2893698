#include "testkit/spandsp_caller_id.h"

#include <spandsp.h>

#include <algorithm>
#include <cmath>

#include "testkit/spandsp_line_caller_id.h"

namespace test {

namespace {

// Our generator's two FSK standards as forms of spandsp's transmitter and receiver.
adsi_form form_of(cid_standard standard) {
    return standard == cid_standard::bell202 ? adsi_form::bell202 : adsi_form::v23;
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
    return mdmf_body(form_of(standard), datetime, number, name);
}

std::vector<int16_t> adsi_signal(cid_standard standard, std::span<const uint8_t> body,
                                 float level_dbm0) {
    return adsi_transmit(form_of(standard), body, level_dbm0).samples;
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

std::vector<std::vector<uint8_t>> adsi_receive(cid_standard standard,
                                               std::span<const int16_t> samples) {
    return adsi_receive_form(form_of(standard), samples);
}

}  // namespace test
