// A host sink for tests: records every call in order, answers the gain question with a chosen
// value, and can throw from one chosen operation to exercise the tool's failure paths.
#ifndef VORNAK_TESTKIT_RECORDING_SINK_H
#define VORNAK_TESTKIT_RECORDING_SINK_H

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "vornak_ktool.h"

namespace test {

enum class sink_op { none, query_gain_bypass, on_dtmf_digit, on_cid_carrier, on_cid_byte };

struct sink_call {
    sink_op op;
    uint32_t value;  // the digit or byte; 0 for the others
    bool operator==(const sink_call&) const = default;
};

struct sink_failure : std::runtime_error {
    sink_failure() : std::runtime_error("sink failure") {}
};

class recording_sink : public IKivoToolSink {
public:
    int32_t bypass_answer = 0;
    sink_op throw_from = sink_op::none;  // every call of this operation throws sink_failure
    std::vector<sink_call> calls;

    int32_t query_gain_bypass() override;
    void on_dtmf_digit(uint32_t digit) override;
    void on_cid_carrier() override;
    void on_cid_byte(uint32_t byte) override;

    std::vector<uint8_t> cid_bytes() const;
    std::vector<uint32_t> digits() const;
    int count(sink_op op) const;

private:
    void record(sink_op op, uint32_t value);
};

}  // namespace test

#endif
