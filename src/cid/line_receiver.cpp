// The line receiver: the line's audio in blocks of 102 samples through the tone bank (alerts,
// DTMF, the mark tones) and, sample by sample, the FSK demodulator and framer; the assemblers on
// what they find, on the receiver's own clock; the results waiting in order.
#include <algorithm>
#include <array>

#include "cid/alert_detector.h"
#include "cid/dtmf_assembler.h"
#include "cid/dtmf_detector.h"
#include "cid/fsk_demodulator.h"
#include "cid/fsk_framer.h"
#include "cid/line_fsk_assembler.h"
#include "cid/number_hash_assembler.h"
#include "cid/result_queue.h"
#include "cid/tone_bank.h"
#include "vornak_cid.h"
#include "vornak_ktool.h"

namespace vornak_cid {
namespace {

using detail::tone;
using detail::tone_bank;

constexpr int64_t block = tone_bank::block;
constexpr int64_t ms = 8;

// A block of pure mark tone: half its energy or more in one mark tone.
constexpr int64_t mark_share_q16 = 32768;
// The acknowledgement starts at most this long after the CAS ends (TIA-777 asks for 100 ms;
// the blocks place a key to within one).
constexpr int64_t ack_window = 150 * ms;
// A ring pulse lasts 200 to 300 ms; the events come with the box's frames, 20 ms apart.
constexpr int64_t ring_pulse_shortest = 180 * ms;
constexpr int64_t ring_pulse_longest = 320 * ms;

bool acknowledgement_key(char k) {
    return k >= 'A' && k <= 'D';
}

}  // namespace

struct line_receiver::state {
    explicit state(const timing& limits)
        : fsk(limits.fsk_byte_gap),
          dtmf_ids(limits.dtmf_key_gap, limits.dtmf_max_keys),
          hash_ids(limits.dtmf_key_gap, limits.dtmf_max_keys) {}

    void add(line_result r) { results.add(std::move(r)); }
    void add(detail::line_fsk_assembler::results& r) {
        for (size_t i = 0; i < r.count; ++i) {
            add(std::move(*r.list[i]));
        }
        r.count = 0;
    }
    void add(std::optional<detail::dtmf_assembler::piece> piece, int64_t last_end) {
        if (!piece) {
            return;
        }
        add(line_result{piece->first_sample, last_end,
                        line_dtmf_message{dtmf_form::start_key, detail::parse_piece(*piece)}});
    }

    void alert(const detail::detected_alert& a) {
        alert_signal s;
        s.kind = a.kind;
        s.off_hook = off_hook;
        s.duration = a.end - a.start;
        if (a.kind == alert_kind::dual_tone) {
            s.tones = {alert_tone{2130, a.dbm0[0]}, alert_tone{2750, a.dbm0[1]}};
            s.tone_count = 2;
            cas_end = off_hook ? a.end : -1;
        } else {
            s.tones[0] = alert_tone{440, a.dbm0[0]};
            s.tone_count = 1;
        }
        add(line_result{a.start, a.end, s});
    }

    void key(const detail::dtmf_key& k) {
        if (cas_end >= 0 && off_hook && acknowledgement_key(k.key) && k.start >= cas_end - block &&
            k.start - cas_end <= ack_window) {
            add(line_result{
                k.start, k.end,
                acknowledgement{k.key, std::max<int64_t>(k.start - cas_end, 0), k.end - k.start}});
            cas_end = -1;
            return;
        }
        // The key ends the previous key's caller ID when it comes too late, so the end of that
        // one is the previous key's.
        auto pushed = dtmf_ids.push(k.key, k.start);
        add(std::move(pushed.ended), previous_key_end);
        previous_key_end = k.end;
        add(std::move(pushed.completed), k.end);
        const bool quiet =
            !off_hook && !ringing && (last_ring < 0 || k.start - last_ring >= hash_quiet);
        hash_ids.push(k.key, k.start, k.end, quiet);
    }

    void expire() {
        detail::line_fsk_assembler::results r;
        fsk.expire(clock, r);
        add(r);
        add(dtmf_ids.expire(clock), previous_key_end);
        hash_ids.expire(clock);
    }

    // One whole block (or, at the end, what is left of one).
    void process(std::span<const int16_t> samples, int64_t start) {
        tone_bank::analyse(samples, start, tones);
        if (tones.measured) {
            const int64_t low = tones.share_q16(tone::mark_1200);
            const int64_t high = tones.share_q16(tone::mark_1300);
            if (std::max(low, high) >= mark_share_q16) {
                fsk.mark_block(start, start + block,
                               low >= high ? fsk_modem::bell202 : fsk_modem::v23);
            }
        }
        if (auto a = alerts.push(tones)) {
            alert(*a);
        }
        if (auto k = keys.push(tones)) {
            key(*k);
        }
        // A quiet block holds no carrier: while no character is under way it is not
        // demodulated at all (the demodulator starts again from silence after it).
        if (!tones.measured && framer.idle()) {
            if (!skipped) {
                demodulator.reset();
                framer.skip();
                skipped = true;
            }
            return;
        }
        skipped = false;
        const std::span<detail::fsk_point> p = std::span(points).first(samples.size());
        demodulator.process(samples, p);
        framer.process(p, start, characters);
        detail::line_fsk_assembler::results r;
        for (size_t i = 0; i < characters.count; ++i) {
            fsk.push(characters.list[i], off_hook, r);
            add(r);
        }
    }

    static constexpr int64_t hash_quiet = detail::number_hash_assembler::quiet_after_ring;

    detail::fsk_demodulator demodulator;
    detail::fsk_framer framer;
    detail::line_fsk_assembler fsk;
    detail::alert_detector alerts;
    detail::dtmf_detector keys;
    detail::dtmf_assembler dtmf_ids;
    detail::number_hash_assembler hash_ids;
    detail::tone_block tones;
    detail::fsk_framer::characters characters;
    std::array<detail::fsk_point, block> points{};
    std::array<int16_t, block> pending{};
    size_t filled = 0;
    bool skipped = false;  // the last block was skipped as quiet

    int64_t clock = 0;  // samples taken
    bool off_hook = false;
    bool ringing = false;
    int64_t ring_start = 0;
    int64_t last_ring = -1;
    int64_t cas_end = -1;  // the end of a CAS off hook, waiting for its acknowledgement
    int64_t previous_key_end = 0;

    detail::result_queue<line_result> results;
};

line_receiver::line_receiver(const timing& limits) : state_(std::make_unique<state>(limits)) {}
line_receiver::~line_receiver() = default;
line_receiver::line_receiver(line_receiver&&) noexcept = default;
line_receiver& line_receiver::operator=(line_receiver&&) noexcept = default;

void line_receiver::samples(std::span<const int16_t> audio) {
    if (!state_) {
        return;
    }
    state& s = *state_;
    while (!audio.empty()) {
        if (s.filled == 0 && audio.size() >= s.pending.size()) {  // a whole block where it lies
            s.clock += block;
            s.process(audio.first(s.pending.size()), s.clock - block);
            s.expire();
            audio = audio.subspan(s.pending.size());
            continue;
        }
        const size_t take = std::min(audio.size(), s.pending.size() - s.filled);
        std::copy_n(audio.begin(), take, s.pending.begin() + static_cast<std::ptrdiff_t>(s.filled));
        s.filled += take;
        s.clock += static_cast<int64_t>(take);
        audio = audio.subspan(take);
        if (s.filled == s.pending.size()) {
            s.process(s.pending, s.clock - block);
            s.filled = 0;
            s.expire();
        }
    }
}

void line_receiver::line_event(uint32_t code) {
    if (!state_ || code < vornak::event_plug_in || code > vornak::event_ring_cancel) {
        return;
    }
    state& s = *state_;
    const bool ring = code == vornak::event_ringing;
    if (code == vornak::event_ring_cancel && s.ringing) {
        const int64_t length = s.clock - s.ring_start;
        if (length >= ring_pulse_shortest && length <= ring_pulse_longest) {
            alert_signal a;
            a.kind = alert_kind::ring_pulse;
            a.off_hook = false;
            a.duration = length;
            s.add(line_result{s.ring_start, s.clock, a});
        }
    }
    if (auto hash = s.hash_ids.line_event(ring, s.clock)) {
        s.add(line_result{hash->first_sample, hash->last_sample,
                          line_dtmf_message{dtmf_form::number_then_hash,
                                            detail::number_then_hash_message(hash->keys)}});
    }
    s.off_hook = code == vornak::event_off_hook;
    if (ring) {
        if (!s.ringing) {
            s.ring_start = s.clock;
        }
        s.last_ring = s.clock;
    }
    s.ringing = ring;
    s.add(s.dtmf_ids.line_event(s.off_hook), s.previous_key_end);
    if (!s.off_hook) {
        s.cas_end = -1;
    }
}

void line_receiver::finish() {
    if (!state_) {
        return;
    }
    state& s = *state_;
    if (s.filled > 0) {
        s.process(std::span(s.pending).first(s.filled), s.clock - static_cast<int64_t>(s.filled));
        s.filled = 0;
    }
    if (auto a = s.alerts.finish()) {
        s.alert(*a);
    }
    if (auto k = s.keys.finish()) {
        s.key(*k);
    }
    detail::line_fsk_assembler::results r;
    s.fsk.finish(r);
    s.add(r);
    s.add(s.dtmf_ids.finish(), s.previous_key_end);
    s.hash_ids.finish();
    s.framer.reset();
    s.demodulator.reset();
    s.alerts.reset();
    s.keys.reset();
}

int64_t line_receiver::now() const {
    return state_ ? state_->clock : 0;
}

std::optional<line_result> line_receiver::next() {
    return state_ ? state_->results.next() : std::nullopt;
}

size_t line_receiver::waiting() const {
    return state_ ? state_->results.waiting() : 0;
}

uint64_t line_receiver::dropped() const {
    return state_ ? state_->results.dropped() : 0;
}

}  // namespace vornak_cid
