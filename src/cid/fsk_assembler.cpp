/*
 * Builds one pending piece byte by byte. push() lets expire() end a stale piece, adds the byte and
 * hands the piece out when the length byte is satisfied. After a message or a gap, bytes count as
 * stray until flush() returns the state to idle.
 */
#include "cid/fsk_assembler.h"

#include <algorithm>

namespace vornak_cid::detail {
namespace {

constexpr size_t header_bytes = 2;  // type and length

}  // namespace

fsk_assembler::fsk_assembler(int64_t byte_gap) : byte_gap_(std::max<int64_t>(byte_gap, 1)) {
    pending_.bytes.reserve(longest_piece);
}

fsk_assembler::pushed fsk_assembler::push(uint8_t byte, int64_t sample) {
    pushed out;
    out.ended = expire(sample);
    if (state_ == state::idle) {
        state_ = state::in_message;
        pending_.stray = false;
        pending_.first_sample = sample;
    } else if (state_ == state::after_message && pending_.bytes.empty()) {
        pending_.stray = true;
        pending_.first_sample = sample;
    }
    pending_.bytes.push_back(byte);
    pending_.last_sample = sample;
    const size_t size = pending_.bytes.size();
    // Type, length n, n data bytes, checksum: n = 3 is complete at 6 bytes. The size is tested
    // first because bytes[1] is missing after a single byte.
    if (state_ == state::in_message && size >= header_bytes &&
        size == header_bytes + pending_.bytes[1] + 1) {
        out.completed = take();
        state_ = state::after_message;
    } else if (pending_.stray && size >= longest_piece) {
        out.completed = take();
    }
    return out;
}

std::optional<fsk_assembler::piece> fsk_assembler::expire(int64_t now) {
    if (pending_.bytes.empty() || now - pending_.last_sample <= byte_gap_) {
        return std::nullopt;
    }
    // An unfinished message is over; what comes before the next carrier notice is noise.
    state_ = state::after_message;
    return take();
}

std::optional<fsk_assembler::piece> fsk_assembler::flush() {
    // Set even when nothing is pending, or the next byte would still count as stray after a
    // message.
    state_ = state::idle;
    if (pending_.bytes.empty()) {
        return std::nullopt;
    }
    return take();
}

std::optional<fsk_assembler::piece> fsk_assembler::take() {
    piece done;
    done.bytes.assign(pending_.bytes.begin(), pending_.bytes.end());
    done.stray = pending_.stray;
    done.first_sample = pending_.first_sample;
    done.last_sample = pending_.last_sample;
    pending_.bytes.clear();  // keeps its capacity
    return done;
}

}  // namespace vornak_cid::detail
