/*
 * Drives one line_receiver over a stretch of audio and turns what it reports into short strings
 * the tests can compare. Events that are due go in first, then samples up to the next event or the
 * end of the piece, then the results are drained. One more drain after finish picks up what comes
 * out only at the end.
 */
#include "cid/line_listener.h"

#include <algorithm>

namespace cid_test {

std::vector<vornak_cid::line_result> listen(std::span<const int16_t> audio,
                                            std::span<const timed_event> events, size_t piece) {
    vornak_cid::line_receiver r;
    std::vector<vornak_cid::line_result> out;
    size_t next_event = 0;
    size_t at = 0;
    const auto drain = [&] {
        while (auto x = r.next()) {
            out.push_back(std::move(*x));
        }
    };
    while (at < audio.size() || next_event < events.size()) {
        // Events must be sorted by sample; those at the same sample go in together, in their given
        // order.
        while (next_event < events.size() && events[next_event].sample <= at) {
            r.line_event(events[next_event++].code);
        }
        size_t end = std::min(audio.size(), at + piece);
        if (next_event < events.size()) {
            // Ends the piece early at the next event. With pieces of 160 and an event at 200, the
            // receiver gets samples 0 to 159, then 160 to 199, then the event.
            end = std::min(end, std::max(at, events[next_event].sample));
        }
        if (end == at && at >= audio.size()) {
            continue;  // only events are left
        }
        r.samples(audio.subspan(at, end - at));
        at = end;
        drain();
    }
    r.finish();
    drain();
    return out;
}

std::vector<std::string> kinds(const std::vector<vornak_cid::line_result>& results) {
    using namespace vornak_cid;
    std::vector<std::string> out;
    for (const line_result& r : results) {
        if (const auto* a = std::get_if<alert_signal>(&r.what)) {
            out.push_back(std::string("alert ") + name_of(a->kind));
        } else if (const auto* k = std::get_if<acknowledgement>(&r.what)) {
            out.push_back(std::string("ack ") + k->key);
        } else if (const auto* f = std::get_if<line_fsk_message>(&r.what)) {
            out.push_back(std::string("fsk ") + name_of(f->message.outcome));
        } else if (const auto* j = std::get_if<line_japanese_message>(&r.what)) {
            out.push_back(std::string("japan ") + name_of(j->message.outcome));
        } else if (const auto* d = std::get_if<line_dtmf_message>(&r.what)) {
            out.push_back(std::string("dtmf ") + name_of(d->message.outcome));
        } else {
            out.emplace_back("stray");
        }
    }
    return out;
}

}  // namespace cid_test
