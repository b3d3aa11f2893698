// The receiver: the two assemblers on one clock, the parsers on what they cut out, and the
// results waiting in order for the host to take them.
#include <limits>

#include "cid/dtmf_assembler.h"
#include "cid/fsk_assembler.h"
#include "cid/result_queue.h"
#include "vornak_cid.h"
#include "vornak_ktool.h"

namespace vornak_cid {
namespace {

// The tool's event codes and what they do to its demodulator and its line state.
constexpr uint32_t first_event = vornak::event_plug_in;
// line_event() treats the two codes as a closed range, so an event outside them is ignored until
// these bounds move.
constexpr uint32_t last_event = vornak::event_ring_cancel;

bool resets_demodulator(uint32_t code) {
    return code == vornak::event_plug_in || code == vornak::event_ringing ||
           code == vornak::event_off_hook || code == vornak::event_ring_cancel;
}

}  // namespace

struct receiver::state {
    explicit state(const timing& limits)
        : fsk(limits.fsk_byte_gap), dtmf(limits.dtmf_key_gap, limits.dtmf_max_keys) {}

    void add(std::optional<detail::fsk_assembler::piece> piece) {
        if (!piece) {
            return;
        }
        received r{piece->first_sample, piece->last_sample, stray_bytes{}};
        if (piece->stray) {
            r.what = stray_bytes{std::move(piece->bytes)};
        } else {
            r.what = parse_fsk_message(piece->bytes);
        }
        results.add(std::move(r));
    }
    void add(std::optional<detail::dtmf_assembler::piece> piece) {
        if (!piece) {
            return;
        }
        results.add(received{piece->first_sample, piece->last_sample, detail::parse_piece(*piece)});
    }
    void expire() {
        add(fsk.expire(clock));
        add(dtmf.expire(clock));
    }

    detail::fsk_assembler fsk;
    detail::dtmf_assembler dtmf;
    int64_t clock = 0;
    detail::result_queue<received> results;
};

receiver::receiver(const timing& limits) : state_(std::make_unique<state>(limits)) {}
// Defined here, where state is a complete type, as deleting it requires.
receiver::~receiver() = default;
// A moved-from receiver has a null state_, which is why the methods test it: calls then do
// nothing, and queries give zero or nullopt.
receiver::receiver(receiver&&) noexcept = default;
receiver& receiver::operator=(receiver&&) noexcept = default;

void receiver::carrier() {
    if (state_) {
        state_->add(state_->fsk.flush());
    }
}

void receiver::byte(uint32_t value) {
    if (state_) {
        // Only the low eight bits count, so 0x180 is taken as 0x80. One byte can both end an
        // earlier piece and complete another, and the ended one is queued first.
        auto pushed = state_->fsk.push(static_cast<uint8_t>(value & 0xFF), state_->clock);
        state_->add(std::move(pushed.ended));
        state_->add(std::move(pushed.completed));
    }
}

void receiver::bytes(std::span<const uint8_t> values) {
    for (const uint8_t b : values) {
        byte(b);
    }
}

void receiver::key(uint32_t code) {
    // Codes from 16 up are dropped here, so the '?' of key_char() never enters a number.
    if (state_ && code < 16) {
        auto pushed = state_->dtmf.push(key_char(code), state_->clock);
        state_->add(std::move(pushed.ended));
        state_->add(std::move(pushed.completed));
    }
}

void receiver::line_event(uint32_t code) {
    if (!state_ || code < first_event || code > last_event) {
        return;
    }
    if (resets_demodulator(code)) {
        state_->add(state_->fsk.flush());
    }
    state_->add(state_->dtmf.line_event(code == vornak::event_off_hook));
}

void receiver::end_frame() {
    if (state_) {
        const int64_t latest = std::numeric_limits<int64_t>::max();
        // Compares before adding, because signed overflow is undefined: near the top the clock
        // stops at the largest value instead of wrapping.
        advance_to(state_->clock > latest - frame_samples ? latest : state_->clock + frame_samples);
    }
}

// Time only moves forward; an equal or earlier sample is ignored and expires nothing. The clock is
// set first because expire() reads it.
void receiver::advance_to(int64_t sample) {
    if (state_ && sample > state_->clock) {
        state_->clock = sample;
        state_->expire();
    }
}

int64_t receiver::now() const {
    return state_ ? state_->clock : 0;
}

void receiver::finish() {
    if (state_) {
        state_->add(state_->fsk.flush());
        state_->add(state_->dtmf.finish());
    }
}

std::optional<received> receiver::next() {
    return state_ ? state_->results.next() : std::nullopt;
}

size_t receiver::waiting() const {
    return state_ ? state_->results.waiting() : 0;
}

uint64_t receiver::dropped() const {
    return state_ ? state_->results.dropped() : 0;
}

}  // namespace vornak_cid
