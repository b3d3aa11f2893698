/*
 * Collects keys in pending_ from a start key until push, expire, line_event or finish ends the
 * caller ID. All four go through close, which hands out a copy and leaves nothing open. Sample
 * times must share one clock, since the gap is a plain difference from the last key.
 */
#include "cid/dtmf_assembler.h"

#include <algorithm>

namespace vornak_cid::detail {

// At least 2 keys, so a start key alone never reaches the limit.
dtmf_assembler::dtmf_assembler(int64_t key_gap, size_t max_keys)
    : key_gap_(std::max<int64_t>(key_gap, 1)), max_keys_(std::max<size_t>(max_keys, 2)) {
    pending_.keys.reserve(max_keys_);
}

dtmf_assembler::pushed dtmf_assembler::push(char key, int64_t sample) {
    pushed out;
    // Nothing is open here: line_event closed it when the line went off hook.
    if (off_hook_) {
        return out;
    }
    // Runs before the key is added: with a gap of 100 and the last key at 1000, a key at 1100
    // still joins, one at 1101 does not.
    out.ended = expire(sample);
    if (!open_) {
        if (key != 'A' && key != 'B' && key != 'D') {
            return out;
        }
        open_ = true;
        pending_.keys.clear();
        pending_.first_sample = sample;
    }
    pending_.keys += key;
    pending_.last_sample = sample;
    // Tested before the length, so an end key that lands exactly on max_keys_ still closes the
    // caller ID whole.
    if (key == 'C' || key == '#') {
        out.completed = close(dtmf_end::end_key);
    } else if (pending_.keys.size() >= max_keys_) {
        out.completed = close(dtmf_end::too_many_keys);
    }
    return out;
}

std::optional<dtmf_assembler::piece> dtmf_assembler::expire(int64_t now) {
    if (!open_ || now - pending_.last_sample <= key_gap_) {
        return std::nullopt;
    }
    return close(dtmf_end::key_gap);
}

std::optional<dtmf_assembler::piece> dtmf_assembler::line_event(bool off_hook) {
    off_hook_ = off_hook;
    return open_ ? close(dtmf_end::line_event) : std::nullopt;
}

std::optional<dtmf_assembler::piece> dtmf_assembler::finish() {
    return open_ ? close(dtmf_end::cut_off) : std::nullopt;
}

std::optional<dtmf_assembler::piece> dtmf_assembler::close(dtmf_end end) {
    open_ = false;
    piece done;
    done.keys.assign(pending_.keys);
    done.end = end;
    done.first_sample = pending_.first_sample;
    done.last_sample = pending_.last_sample;
    pending_.keys.clear();
    return done;
}

dtmf_message parse_piece(const dtmf_assembler::piece& p) {
    dtmf_message m = parse_dtmf_message(p.keys);
    // The parser sees only keys and would report cut_off; the piece knows the real cause.
    if (p.end != dtmf_end::end_key) {
        m.end = p.end;
        m.outcome = verdict::incomplete;
    }
    return m;
}

}  // namespace vornak_cid::detail
