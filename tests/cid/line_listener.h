// The line receiver as the tests drive it: audio in pieces of a chosen size with line events at
// chosen samples, and what it found, in order, with short names for the kinds.
#ifndef VORNAK_TESTS_CID_LINE_LISTENER_H
#define VORNAK_TESTS_CID_LINE_LISTENER_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vornak_cid.h"

namespace cid_test {

struct timed_event {
    size_t sample;  // handed over before this sample
    uint32_t code;
};

// Everything the receiver yields for the audio, fed piece samples at a time, and finished.
std::vector<vornak_cid::line_result> listen(std::span<const int16_t> audio,
                                            std::span<const timed_event> events = {},
                                            size_t piece = 160);

// The results of one kind.
template <typename T>
std::vector<T> all_of(const std::vector<vornak_cid::line_result>& results) {
    std::vector<T> out;
    for (const vornak_cid::line_result& r : results) {
        if (const T* x = std::get_if<T>(&r.what)) {
            out.push_back(*x);
        }
    }
    return out;
}

// "alert dual_tone", "ack D", "fsk ok", "japan bad_checksum", "dtmf ok", "stray", one a result.
std::vector<std::string> kinds(const std::vector<vornak_cid::line_result>& results);

}  // namespace cid_test

#endif
