#include "testkit/recording_sink.h"

namespace test {

void recording_sink::record(sink_op op, uint32_t value) {
    calls.push_back({op, value});
    if (throw_from == op) {
        throw sink_failure();
    }
}

int32_t recording_sink::query_gain_bypass() {
    record(sink_op::query_gain_bypass, 0);
    return bypass_answer;
}

void recording_sink::on_dtmf_digit(uint32_t digit) {
    record(sink_op::on_dtmf_digit, digit);
}
void recording_sink::on_cid_carrier() {
    record(sink_op::on_cid_carrier, 0);
}
void recording_sink::on_cid_byte(uint32_t byte) {
    record(sink_op::on_cid_byte, byte);
}

std::vector<uint8_t> recording_sink::cid_bytes() const {
    std::vector<uint8_t> bytes;
    for (const sink_call& c : calls) {
        if (c.op == sink_op::on_cid_byte) {
            bytes.push_back(static_cast<uint8_t>(c.value));
        }
    }
    return bytes;
}

std::vector<uint32_t> recording_sink::digits() const {
    std::vector<uint32_t> out;
    for (const sink_call& c : calls) {
        if (c.op == sink_op::on_dtmf_digit) {
            out.push_back(c.value);
        }
    }
    return out;
}

int recording_sink::count(sink_op op) const {
    int n = 0;
    for (const sink_call& c : calls) {
        n += c.op == op ? 1 : 0;
    }
    return n;
}

}  // namespace test
