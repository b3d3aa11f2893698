/*
 * Keeps a tool and a caller-ID receiver in step on one input. Line events and audio enter through
 * event() and feed(); what the tool detects comes back through the on_ callbacks, which pass it
 * straight to the receiver. finish() ends the input and then empties the receiver.
 */
#include "cid/tool_host.h"

#include <algorithm>

#include "testkit/frames.h"

namespace cid_test {

tool_host::tool_host(const vornak_cid::timing& limits)
    : tool_(create_vornak_ktool(this, 0)), receiver_(limits) {
    // Sent from the body, when both members exist: the tool was given its sink before receiver_
    // was built.
    event(1);
}

tool_host::~tool_host() {
    tool_->release();
}

void tool_host::event(uint32_t code) {
    // The receiver goes first, so callbacks the tool makes while handling the event find it
    // already told.
    receiver_.line_event(code);
    tool_->handle_event(code);
}

void tool_host::feed(std::span<const int16_t> samples) {
    for (size_t start = 0; start < samples.size(); start += test::frame_samples) {
        int16_t frame[test::frame_samples] = {};
        // With frame_samples + 5 samples, the second round copies 5 and the frame's zeros fill the
        // rest.
        const size_t n = std::min<size_t>(test::frame_samples, samples.size() - start);
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(start), n, frame);
        tool_->handle_record_wave(frame, sizeof frame);
        // Closed after the tool has had the frame, so callbacks made meanwhile fall inside it.
        receiver_.end_frame();
    }
}

std::vector<vornak_cid::received> tool_host::finish() {
    receiver_.finish();
    std::vector<vornak_cid::received> out;
    while (auto r = receiver_.next()) {
        out.push_back(std::move(*r));
    }
    return out;
}

void tool_host::on_dtmf_digit(uint32_t digit) {
    keys += vornak_cid::key_char(digit);
    receiver_.key(digit);
}

void tool_host::on_cid_carrier() {
    receiver_.carrier();
}

void tool_host::on_cid_byte(uint32_t byte) {
    receiver_.byte(byte);
}

std::vector<vornak_cid::dtmf_message> dtmf_of(const std::vector<vornak_cid::received>& all) {
    std::vector<vornak_cid::dtmf_message> out;
    for (const vornak_cid::received& r : all) {
        if (const auto* m = std::get_if<vornak_cid::dtmf_message>(&r.what)) {
            out.push_back(*m);
        }
    }
    return out;
}

std::vector<vornak_cid::fsk_message> fsk_of(const std::vector<vornak_cid::received>& all) {
    std::vector<vornak_cid::fsk_message> out;
    for (const vornak_cid::received& r : all) {
        if (const auto* m = std::get_if<vornak_cid::fsk_message>(&r.what)) {
            out.push_back(*m);
        }
    }
    return out;
}

}  // namespace cid_test
