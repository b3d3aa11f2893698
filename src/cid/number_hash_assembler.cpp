#include "cid/number_hash_assembler.h"

#include <algorithm>

namespace vornak_cid::detail {

dtmf_message number_then_hash_message(std::string_view keys) {
    dtmf_message m;
    m.keys = std::string(keys);
    const bool closed = !keys.empty() && keys.back() == '#';
    const std::string_view digits = closed ? keys.substr(0, keys.size() - 1) : keys;
    field f;
    f.kind = field_kind::number;
    f.body.assign(digits.begin(), digits.end());
    f.text = std::string(digits);
    f.valid = !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                             [](char k) { return k >= '0' && k <= '9'; });
    m.fields.push_back(std::move(f));
    m.end = closed ? dtmf_end::end_key : dtmf_end::cut_off;
    if (!m.fields.front().valid) {
        m.problems.emplace_back("keys other than digits before the #");
    }
    m.outcome =
        !closed ? verdict::incomplete : (m.problems.empty() ? verdict::ok : verdict::bad_structure);
    return m;
}

number_hash_assembler::number_hash_assembler(int64_t key_gap, size_t max_keys)
    : key_gap_(std::max<int64_t>(key_gap, 1)), max_keys_(std::max<size_t>(max_keys, 2)) {
    pending_.keys.reserve(max_keys_);
}

void number_hash_assembler::push(char key, int64_t start, int64_t end, bool quiet) {
    const bool digit = key >= '0' && key <= '9';
    if (state_ == state::other_form) {
        // The digits of a caller ID that opened with A, B or D are that one's, up to its end.
        const bool goes_on = start - pending_.last_sample <= key_gap_;
        pending_.last_sample = end;
        if (goes_on && key != 'C' && key != '#') {
            return;
        }
        state_ = state::idle;
        if (goes_on) {
            return;
        }
    }
    if (key == 'A' || key == 'B' || key == 'D') {
        state_ = state::other_form;
        pending_.last_sample = end;
        return;
    }
    const bool in_time = state_ == state::collecting && start - pending_.last_sample <= key_gap_;
    if (key == '#' && in_time) {
        pending_.keys += key;
        pending_.last_sample = end;
        state_ = state::waiting;
        return;
    }
    if (!digit || !quiet) {
        state_ = state::idle;
        return;
    }
    if (!in_time) {
        state_ = state::collecting;
        pending_.keys.clear();
        pending_.first_sample = start;
    }
    if (pending_.keys.size() + 1 >= max_keys_) {
        state_ = state::idle;  // longer than any caller ID: the # must still fit
        return;
    }
    pending_.keys += key;
    pending_.last_sample = end;
}

std::optional<number_hash_assembler::piece> number_hash_assembler::line_event(bool ringing,
                                                                              int64_t now) {
    const bool confirmed =
        ringing && state_ == state::waiting && now - pending_.last_sample <= ring_wait;
    state_ = state::idle;
    if (!confirmed) {
        return std::nullopt;
    }
    piece done;
    done.keys.assign(pending_.keys);
    done.first_sample = pending_.first_sample;
    done.last_sample = pending_.last_sample;
    return done;
}

void number_hash_assembler::expire(int64_t now) {
    if ((state_ == state::waiting && now - pending_.last_sample > ring_wait) ||
        (state_ != state::waiting && now - pending_.last_sample > key_gap_)) {
        state_ = state::idle;
    }
}

void number_hash_assembler::finish() {
    state_ = state::idle;
}

}  // namespace vornak_cid::detail
