#include "finding_recorder.h"

namespace kivo_decode {
namespace {

constexpr char key_names[] = "0123456789ABCD*#";

// The events after which the tool's demodulator starts afresh: plug-in, ringing, off hook and
// ring cancelled. A message still open then can never be finished.
bool resets_demodulator(uint32_t code) {
    return code == 1 || code == 4 || code == 5 || code == 7;
}

}  // namespace

void finding_recorder::set_frame(int64_t frame) {
    frame_ = frame;
    if (last_byte_frame_ && frame_ - *last_byte_frame_ > byte_gap_frames) {
        close_bytes();
    }
    if (keys_ && frame_ - std::get<keys_finding>(keys_->what).last_frame > key_gap_frames) {
        close_keys();
    }
}

void finding_recorder::on_event(uint32_t code) {
    if (resets_demodulator(code)) {
        close_bytes();
    }
    add(finding{frame_, event_finding{code}});
}

void finding_recorder::finish() {
    close_bytes();
    close_keys();
}

void finding_recorder::on_dtmf_digit(uint32_t digit) {
    // The tool reports 0 to 15 only; anything else would still be shown, as '?'.
    const char key = digit < 16 ? key_names[digit] : '?';
    listener_.on_finding(finding{frame_, key_finding{key, digit}});
    if (!keys_) {
        keys_ = finding{frame_, keys_finding{"", frame_}};
    }
    auto& string = std::get<keys_finding>(keys_->what);
    string.keys += key;
    string.last_frame = frame_;
}

void finding_recorder::on_cid_carrier() {
    close_bytes();
    add(finding{frame_, carrier_finding{}});
}

void finding_recorder::on_cid_byte(uint32_t byte) {
    last_byte_frame_ = frame_;
    if (auto message = assembler_.push(static_cast<uint8_t>(byte & 0xFF), frame_)) {
        add_piece(std::move(*message));
    }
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

void finding_recorder::close_bytes() {
    last_byte_frame_.reset();
    if (auto rest = assembler_.flush()) {
        add_piece(std::move(*rest));
    }
}

void finding_recorder::add_piece(message_assembler::piece piece) {
    if (piece.stray) {
        add(finding{piece.first_frame, stray_finding{std::move(piece.bytes), piece.last_frame}});
    } else {
        add(finding{piece.first_frame,
                    message_finding{parse_message(piece.bytes), piece.last_frame}});
    }
}

}  // namespace kivo_decode
