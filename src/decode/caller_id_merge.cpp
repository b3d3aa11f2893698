/*
 * With both receivers on, two streams of findings become one through a queue in which an entry may
 * carry a deadline. tool() and line() search the other receiver's waiting entries for a reading of
 * the same family that overlaps in time; merged() makes one finding of such a pair, and a reading
 * without a twin is queued to wait. advance_to() and finish() clear deadlines, and release() hands
 * out findings from the front until it meets one that still has a deadline. The clock must
 * therefore be moved on as the session runs, or a waiting finding holds back all behind it.
 */
#include "decode/caller_id_merge.h"

#include <algorithm>
#include <memory>
#include <type_traits>
#include <utility>

#include "decode/decoder_choice.h"

namespace vornak_decode {
namespace {

// Which readings can be of one message.
enum class twins : uint8_t { none, fsk, dtmf, stray };

// The readings each kind of finding can be a twin of. Whether a finding is a caller-ID
// receiver's at all (it then says its source, and is the tool's to drop when the line receiver
// finds caller IDs alone) is the decoder table's "cid"; keys and events are the tool's and the
// host's in every choice.
template <typename T>
constexpr twins family_of = twins::none;  // carriers, alerts, acknowledgements, keys, events
template <>
constexpr twins family_of<message_finding> = twins::fsk;
// Shares the family of message_finding, so a Japanese reading and a plain FSK reading of one
// signal are joined, though same() never calls them equal.
template <>
constexpr twins family_of<japanese_message_finding> = twins::fsk;
template <>
constexpr twins family_of<dtmf_caller_id_finding> = twins::dtmf;
template <>
constexpr twins family_of<stray_finding> = twins::stray;

twins family(const finding& f) {
    return std::visit([](const auto& w) { return family_of<std::decay_t<decltype(w)>>; }, f.what);
}

// A kind without a last_frame member counts as one frame long. The test is made for each kind at
// compile time, so a new kind with that member needs no change here.
int64_t last_frame_of(const finding& f) {
    return std::visit(
        [&](const auto& w) {
            if constexpr (requires { w.last_frame; }) {
                return w.last_frame;
            } else {
                return f.frame;
            }
        },
        f.what);
}

// The tool's reading covers the frames its bytes or keys were reported in, which lie within
// the line receiver's span, or a frame after it.
bool overlap(const finding& tool, const finding& line) {
    // With frames of 160 samples, a tool finding in frames 10 to 12 covers samples 1280 to 2399,
    // slack included: a line span that begins at 2399 overlaps, one that begins at 2400 does not.
    // A line finding without a span never overlaps.
    const int64_t first = tool.frame * vornak_cid::frame_samples - twin_slack_samples;
    const int64_t last = (last_frame_of(tool) + 1) * vornak_cid::frame_samples + twin_slack_samples;
    return line.audio && first <= line.audio->last_sample && line.audio->first_sample < last;
}

// A different kind on the line side gives a null pointer and so false. A Japanese message from the
// tool falls through to the end, so its pair is never found by both and keeps the two readings
// side by side.
bool same(const finding& tool, const finding& line) {
    if (const auto* t = std::get_if<message_finding>(&tool.what)) {
        const auto* l = std::get_if<message_finding>(&line.what);
        return l != nullptr && l->message.bytes == t->message.bytes;
    }
    if (const auto* t = std::get_if<dtmf_caller_id_finding>(&tool.what)) {
        const auto* l = std::get_if<dtmf_caller_id_finding>(&line.what);
        return l != nullptr && l->message.keys == t->message.keys &&
               l->message.end == t->message.end;
    }
    if (const auto* t = std::get_if<stray_finding>(&tool.what)) {
        const auto* l = std::get_if<stray_finding>(&line.what);
        return l != nullptr && l->bytes == t->bytes;
    }
    return false;
}

// Strays have no verdict and count as not passing, so of two strays with different bytes merged()
// lets the tool's stand.
bool passes(const finding& f) {
    if (const auto* m = std::get_if<message_finding>(&f.what)) {
        return m->message.outcome == vornak_cid::verdict::ok;
    }
    if (const auto* j = std::get_if<japanese_message_finding>(&f.what)) {
        return j->message.outcome == vornak_cid::verdict::ok;
    }
    if (const auto* d = std::get_if<dtmf_caller_id_finding>(&f.what)) {
        return d->message.outcome == vornak_cid::verdict::ok;
    }
    return false;
}

// One finding of the two readings of a message.
finding merged(finding tool, finding line) {
    if (same(tool, line)) {
        // The tool's finding as it was, with what the line receiver knows besides.
        tool.source = found_by::both;
        tool.audio = line.audio;
        if (auto* m = std::get_if<message_finding>(&tool.what)) {
            m->reception = std::get<message_finding>(line.what).reception;
        } else if (auto* d = std::get_if<dtmf_caller_id_finding>(&tool.what)) {
            d->form = std::get<dtmf_caller_id_finding>(line.what).form;
        }
        return tool;
    }
    if (passes(line) && !passes(tool)) {
        line.other = std::make_shared<const finding>(std::move(tool));
        return line;
    }
    tool.other = std::make_shared<const finding>(std::move(line));
    return tool;
}

}  // namespace

std::optional<receiver_choice> find_receiver_choice(std::string_view name) {
    for (const receiver_choice c :
         {receiver_choice::tool, receiver_choice::line, receiver_choice::both}) {
        // The case must match: "Both" finds nothing.
        if (name == name_of(c)) {
            return c;
        }
    }
    return std::nullopt;
}

const char* name_of(receiver_choice choice) {
    switch (choice) {
        case receiver_choice::tool:
            return "tool";
        case receiver_choice::line:
            return "line";
        case receiver_choice::both:
            break;
    }
    return "both";
}

const char* name_of(found_by source) {
    switch (source) {
        case found_by::tool:
            return "tool";
        case found_by::line:
            return "line";
        case found_by::both:
            break;
    }
    return "both";
}

finding line_finding(vornak_cid::line_result&& r) {
    const auto frame_of = [](int64_t sample) { return sample / vornak_cid::frame_samples; };
    // Stays a carrier unless a branch below replaces it. Frames are whole divisions: at 160
    // samples a frame, sample 399 lies in frame 2.
    finding f{frame_of(r.first_sample), carrier_finding{}, found_by::line,
              audio_span{r.first_sample, r.last_sample}};
    const int64_t last = frame_of(r.last_sample);
    if (auto* a = std::get_if<vornak_cid::alert_signal>(&r.what)) {
        f.what = alert_finding{*a, last};
    } else if (auto* k = std::get_if<vornak_cid::acknowledgement>(&r.what)) {
        f.what = acknowledgement_finding{*k, last};
    } else if (auto* m = std::get_if<vornak_cid::line_fsk_message>(&r.what)) {
        f.what = message_finding{std::move(m->message), last, m->reception};
    } else if (auto* j = std::get_if<vornak_cid::line_japanese_message>(&r.what)) {
        f.what = japanese_message_finding{std::move(j->message), last, j->reception};
    } else if (auto* d = std::get_if<vornak_cid::line_dtmf_message>(&r.what)) {
        f.what = dtmf_caller_id_finding{std::move(d->message), last, d->form};
    } else if (auto* b = std::get_if<vornak_cid::stray_bytes>(&r.what)) {
        f.what = stray_finding{std::move(b->bytes), last};
    }
    return f;
}

caller_id_merge::caller_id_merge(receiver_choice choice, finding_listener& out)
    : choice_(choice), out_(out) {}

void caller_id_merge::advance_to(int64_t frame) {
    // The clock never runs back, and each deadline is now_ plus the same wait, so deadlines never
    // fall from front to back. A caller ID queued at frame 100 waits until advance_to(130) at the
    // latest; a key queued behind it at 105 can leave in that same call.
    now_ = std::max(now_, frame);
    for (entry& e : queue_) {
        if (e.deadline && *e.deadline <= now_) {
            e.deadline.reset();
        }
    }
    release();
}

void caller_id_merge::tool(const finding& f) {
    if (choice_ == receiver_choice::tool) {
        out_.on_finding(f);
        return;
    }
    const bool caller_id = is_caller_id(f);
    if (caller_id && choice_ == receiver_choice::line) {
        return;
    }
    finding own = f;
    if (caller_id) {
        own.source = found_by::tool;
    }
    const twins kin = family(f);
    if (kin != twins::none) {
        // A deadline marks an entry as still unpaired. One that was joined or ran out has none, so
        // it cannot be taken again while it stands in the queue behind another. The oldest match
        // wins.
        const auto twin = std::find_if(queue_.begin(), queue_.end(), [&](const entry& e) {
            return e.deadline && !e.from_tool && family(e.f) == kin && overlap(own, e.f);
        });
        if (twin != queue_.end()) {
            finding line = std::move(twin->f);
            // The joined finding goes to the back, where the tool's own would have gone, and
            // push() then releases whatever the erased entry was holding up.
            queue_.erase(twin);
            push(merged(std::move(own), std::move(line)), true, false);
            return;
        }
    }
    push(std::move(own), true, kin != twins::none);
}

void caller_id_merge::line(vornak_cid::line_result&& r) {
    finding f = line_finding(std::move(r));
    const twins kin = family(f);
    if (choice_ == receiver_choice::both && kin != twins::none) {
        const auto twin = std::find_if(queue_.begin(), queue_.end(), [&](const entry& e) {
            return e.deadline && e.from_tool && family(e.f) == kin && overlap(e.f, f);
        });
        if (twin != queue_.end()) {
            // merged() takes its readings by value, so the tool's is moved out before the result
            // is written over it in the same place.
            twin->f = merged(std::move(twin->f), std::move(f));
            twin->deadline.reset();
            release();
            return;
        }
    }
    // With the line receiver alone no twin can come, so nothing gets a deadline and each push
    // empties the queue.
    push(std::move(f), false, choice_ == receiver_choice::both && kin != twins::none);
}

void caller_id_merge::finish() {
    for (entry& e : queue_) {
        e.deadline.reset();
    }
    release();
}

void caller_id_merge::push(finding f, bool from_tool, bool waits) {
    queue_.push_back(entry{std::move(f), from_tool,
                           waits ? std::optional<int64_t>(now_ + twin_wait_frames) : std::nullopt});
    release();
}

void caller_id_merge::release() {
    while (!queue_.empty() && !queue_.front().deadline) {
        const finding f = std::move(queue_.front().f);
        queue_.pop_front();
        out_.on_finding(f);
    }
}

}  // namespace vornak_decode
