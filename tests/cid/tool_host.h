// A host for the tests: one tool whose sink hands what it gets to a caller-ID receiver, the line
// events given to both, and the audio fed frame by frame with the receiver's clock in step.
#ifndef VORNAK_TESTS_CID_TOOL_HOST_H
#define VORNAK_TESTS_CID_TOOL_HOST_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vornak_cid.h"
#include "vornak_ktool.h"

namespace cid_test {

class tool_host : public IKivoToolSink {
public:
    // Creates the tool and plugs it in.
    explicit tool_host(const vornak_cid::timing& limits = {});
    ~tool_host();
    tool_host(const tool_host&) = delete;
    tool_host& operator=(const tool_host&) = delete;

    void event(uint32_t code);
    // The samples frame by frame, the last padded with silence.
    void feed(std::span<const int16_t> samples);
    // Ends the input; everything the receiver yielded, in order.
    std::vector<vornak_cid::received> finish();

    std::string keys;  // every key the tool reported

    int32_t query_gain_bypass() override { return 0; }
    void on_dtmf_digit(uint32_t digit) override;
    void on_cid_carrier() override;
    void on_cid_byte(uint32_t byte) override;

private:
    IKivoTool* tool_;
    vornak_cid::receiver receiver_;
};

// The DTMF caller IDs among what a receiver yielded.
std::vector<vornak_cid::dtmf_message> dtmf_of(const std::vector<vornak_cid::received>& all);
// The FSK messages among them.
std::vector<vornak_cid::fsk_message> fsk_of(const std::vector<vornak_cid::received>& all);

}  // namespace cid_test

#endif
