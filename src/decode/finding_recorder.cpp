#include "decode/finding_recorder.h"

namespace vornak_decode {
namespace {

int64_t frame_of(int64_t sample) {
    return sample / vornak_cid::frame_samples;
}

}  // namespace

void finding_recorder::set_frame(int64_t frame) {
    frame_ = frame;
    caller_ids_.advance_to(frame * vornak_cid::frame_samples);
    take_caller_ids();
    if (keys_ && frame_ - std::get<keys_finding>(keys_->what).last_frame > key_gap_frames) {
        close_keys();
    }
}

void finding_recorder::on_event(uint32_t code) {
    // What the event ends comes before it on the timeline.
    caller_ids_.line_event(code);
    take_caller_ids();
    add(finding{frame_, event_finding{code}});
}

void finding_recorder::finish() {
    caller_ids_.finish();
    take_caller_ids();
    close_keys();
}

void finding_recorder::on_dtmf_digit(uint32_t digit) {
    // The tool reports 0 to 15 only; anything else would still be shown, as '?'.
    const char key = vornak_cid::key_char(digit);
    listener_.on_finding(finding{frame_, key_finding{key, digit}});
    if (!keys_) {
        keys_ = finding{frame_, keys_finding{"", frame_}};
    }
    auto& string = std::get<keys_finding>(keys_->what);
    string.keys += key;
    string.last_frame = frame_;
    // A DTMF caller ID ends with a key: it follows that key.
    caller_ids_.key(digit);
    take_caller_ids();
}

void finding_recorder::on_cid_carrier() {
    caller_ids_.carrier();
    take_caller_ids();
    add(finding{frame_, carrier_finding{}});
}

void finding_recorder::on_cid_byte(uint32_t byte) {
    caller_ids_.byte(byte);
    take_caller_ids();
}

void finding_recorder::add(const finding& f) {
    close_keys();
    listener_.on_finding(f);
}

void finding_recorder::close_keys() {
    if (keys_) {
        const finding string = std::move(*keys_);
        keys_.reset();
        listener_.on_finding(string);
    }
}

void finding_recorder::take_caller_ids() {
    while (auto r = caller_ids_.next()) {
        const int64_t first = frame_of(r->first_sample);
        const int64_t last = frame_of(r->last_sample);
        if (auto* m = std::get_if<vornak_cid::fsk_message>(&r->what)) {
            add(finding{first, message_finding{std::move(*m), last}});
        } else if (auto* d = std::get_if<vornak_cid::dtmf_message>(&r->what)) {
            // Its keys are shown one by one and in their string as well: the string goes on.
            listener_.on_finding(finding{first, dtmf_caller_id_finding{std::move(*d), last}});
        } else if (auto* b = std::get_if<vornak_cid::stray_bytes>(&r->what)) {
            add(finding{first, stray_finding{std::move(b->bytes), last}});
        }
    }
}

}  // namespace vornak_decode
