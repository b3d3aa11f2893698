#include "testkit/spandsp_line_caller_id.h"

#include <algorithm>
#include <stdexcept>

// The transmitter's levels and the characters it sends live in its state, which spandsp
// exposes on request.
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

namespace test {
namespace {

int standard_of(adsi_form form) {
    switch (form) {
        case adsi_form::bell202:
            return ADSI_STANDARD_CLASS;
        case adsi_form::v23:
            return ADSI_STANDARD_CLIP;
        case adsi_form::japan:
            return ADSI_STANDARD_JCLIP;
        case adsi_form::dtmf:
            return ADSI_STANDARD_CLIP_DTMF;
    }
    return ADSI_STANDARD_NONE;
}

adsi_tx_state_t* transmitter(adsi_form form) {
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, standard_of(form));
    if (tx == nullptr) {
        throw std::runtime_error("adsi_tx_init failed");
    }
    return tx;
}

const uint8_t* bytes_of(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

std::vector<int16_t> drain(adsi_tx_state_t* tx) {
    std::vector<int16_t> out;
    int16_t block[160];
    for (;;) {
        const int n = adsi_tx(tx, block, 160);
        out.insert(out.end(), block, block + std::max(n, 0));
        if (n < 160) {
            return out;
        }
    }
}

}  // namespace

const char* form_name(adsi_form form) {
    switch (form) {
        case adsi_form::bell202:
            return "Bell 202";
        case adsi_form::v23:
            return "V.23";
        case adsi_form::japan:
            return "Japan";
        case adsi_form::dtmf:
            return "DTMF";
    }
    return "?";
}

std::vector<uint8_t> mdmf_body(adsi_form form, const std::string& datetime,
                               const std::string& number, const std::string& name) {
    adsi_tx_state_t* tx = transmitter(form);
    uint8_t msg[256];
    int len = adsi_add_field(tx, msg, -1, CLASS_MDMF_CALLERID, nullptr, 0);
    len = adsi_add_field(tx, msg, len, MCLASS_DATETIME, bytes_of(datetime),
                         static_cast<int>(datetime.size()));
    len = adsi_add_field(tx, msg, len, MCLASS_CALLER_NUMBER, bytes_of(number),
                         static_cast<int>(number.size()));
    len = adsi_add_field(tx, msg, len, MCLASS_CALLER_NAME, bytes_of(name),
                         static_cast<int>(name.size()));
    adsi_tx_free(tx);
    msg[1] = static_cast<uint8_t>(len - 2);
    return {msg, msg + len};
}

std::vector<uint8_t> japan_body(const std::string& number, const std::string& called) {
    adsi_tx_state_t* tx = transmitter(adsi_form::japan);
    uint8_t msg[256];
    int len = adsi_add_field(tx, msg, -1, JCLIP_MDMF_CALLERID, nullptr, 0);
    len = adsi_add_field(tx, msg, len, JCLIP_CALLER_NUMBER, bytes_of(number),
                         static_cast<int>(number.size()));
    if (!called.empty()) {
        len = adsi_add_field(tx, msg, len, JCLIP_DIALED_NUMBER, bytes_of(called),
                             static_cast<int>(called.size()));
    }
    adsi_tx_free(tx);
    return {msg, msg + len};
}

std::vector<uint8_t> dtmf_body(char start, const std::string& number, char end) {
    adsi_tx_state_t* tx = transmitter(adsi_form::dtmf);
    uint8_t msg[256];
    int len = adsi_add_field(tx, msg, -1, static_cast<uint8_t>(end), nullptr, 0);
    len = adsi_add_field(tx, msg, len, static_cast<uint8_t>(start), bytes_of(number),
                         static_cast<int>(number.size()));
    adsi_tx_free(tx);
    return {msg, msg + len};
}

adsi_transmission adsi_transmit(adsi_form form, std::span<const uint8_t> body, float level_dbm0,
                                adsi_lead_in lead_in) {
    adsi_tx_state_t* tx = transmitter(form);
    if (lead_in.seizure_bits >= 0 || lead_in.mark_bits >= 0) {
        adsi_tx_set_preamble(tx, lead_in.seizure_bits, lead_in.mark_bits, -1, -1);
    }
    if (adsi_tx_put_message(tx, body.data(), static_cast<int>(body.size())) <= 0) {
        adsi_tx_free(tx);
        throw std::runtime_error("adsi_tx_put_message refused the message");
    }
    adsi_transmission out;
    if (form == adsi_form::dtmf) {
        dtmf_tx_set_level(&tx->dtmftx, static_cast<int>(level_dbm0), 0);
        out.sent.assign(body.begin(), body.end());
    } else {
        fsk_tx_power(&tx->fsktx, level_dbm0);
        out.sent.assign(tx->msg, tx->msg + tx->msg_len);
    }
    out.samples = drain(tx);
    adsi_tx_free(tx);
    return out;
}

std::vector<int16_t> adsi_alert_tone() {
    adsi_tx_state_t* tx = transmitter(adsi_form::bell202);
    adsi_tx_send_alert_tone(tx);
    std::vector<int16_t> out = drain(tx);
    adsi_tx_free(tx);
    return out;
}

namespace {
void collect(void* user_data, const uint8_t* msg, int len) {
    static_cast<std::vector<std::vector<uint8_t>>*>(user_data)->emplace_back(msg, msg + len);
}
}  // namespace

std::vector<std::vector<uint8_t>> adsi_receive_form(adsi_form form,
                                                    std::span<const int16_t> samples) {
    std::vector<std::vector<uint8_t>> messages;
    adsi_rx_state_t* rx = adsi_rx_init(nullptr, standard_of(form), collect, &messages);
    for (size_t start = 0; start < samples.size(); start += 160) {
        const size_t n = std::min<size_t>(160, samples.size() - start);
        adsi_rx(rx, samples.data() + start, static_cast<int>(n));
    }
    adsi_rx_free(rx);
    return messages;
}

}  // namespace test
