/*
 * Gathers audio and JSON findings per line while a recording is decoded, then writes them out as a
 * single HTML page. add_audio() feeds a line's spectrogram and its clip cutter; add_object() files
 * each object either with the recording or as a finding, and asks the cutter for the audio around
 * it. Until html() runs, a finding holds only the number of its clip; html() finishes both
 * collectors, swaps those numbers for data URIs and fills the template's placeholders. The
 * allowance of clip seconds is shared by all lines, so findings draw on it in the order they
 * arrive.
 */
#include "call_page/call_page.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "call_page/embedded_media.h"

namespace kivo_decode {

// The page's markup, style and script (call_page.html, .css, .js), built in.
extern const char call_page_html[];
extern const char call_page_css[];
extern const char call_page_js[];

namespace {

using json = nlohmann::ordered_json;

constexpr int rate = 8000;
constexpr double frame_seconds = 0.02;  // a finding's time is the start of its 20 ms frame

// What each event leaves the tool's line state at; other codes leave it as it was.
struct state_after_event {
    uint32_t code;
    const char* state;
};
constexpr std::array<state_after_event, 7> state_after{{
    {1, "idle"},      // plug-in
    {2, "idle"},      // pull-out
    {3, "idle"},      // line reset
    {4, "ringing"},   // ringing
    {5, "off hook"},  // off hook
    {6, "state 3"},   // the tool's fourth state, entered by this event alone
    {7, "idle"},      // ring cancelled
}};

// Rounds to the nearest sample. The result is negative for a time before the recording: a finding
// at 0.2 s with 0.5 s of audio before it asks for a clip from sample -2400.
int64_t sample_at(double seconds) {
    return static_cast<int64_t>(std::llround(seconds * rate));
}

// The page's script and style run under a content policy that names them by hash, so nothing
// else on the page can run, whatever text a recording brings.
std::string sha256_source(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("OpenSSL could not hash the page's script");
    }
    // data_uri() is borrowed for its encoding alone: what follows the comma is the digest as text,
    // and the media type before it is dropped.
    const std::string uri = data_uri("", std::span<const uint8_t>(digest.data(), size));
    return "'sha256-" + uri.substr(uri.find(',') + 1) + "'";
}

// JSON inside <script>: '<' written as \u003c can never close the element or open a comment.
// Outside strings JSON has no '<', '>' or '&', so the replacement keeps the text the same JSON.
std::string script_safe(const json& data) {
    // With the replace handler, bytes that are not valid UTF-8, in a file name for instance,
    // become U+FFFD; the default handler would throw and the page would be lost.
    const std::string text = data.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '<':
                out += "\\u003c";
                break;
            case '>':
                out += "\\u003e";
                break;
            case '&':
                out += "\\u0026";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Replaces the first occurrence only. A missing placeholder is a logic_error because the template
// is built in, so no input can cause it.
void replace_once(std::string& text, std::string_view placeholder, const std::string& value) {
    const auto at = text.find(placeholder);
    if (at == std::string::npos) {
        throw std::logic_error("the page template lacks " + std::string(placeholder));
    }
    text.replace(at, placeholder.size(), value);
}

}  // namespace

// What is gathered for one line until html(). The entries in findings pair an object with its
// clip; events holds further copies of the event objects alone, in order of arrival, for
// line_states().
struct call_page::line {
    explicit line(const page_limits& limits)
        : picture(limits.spectrogram_columns),
          clips(static_cast<size_t>(sample_at(limits.history))) {}

    spectrogram picture;
    clip_cutter clips;
    json findings = json::array();
    std::vector<json> events;
};

call_page::call_page(std::string file, std::string generator, page_limits limits)
    : file_(std::move(file)),
      generator_(std::move(generator)),
      limits_(limits),
      recording_(json::array()),
      clip_seconds_left_(limits.clip_total) {}

// Defined here because the header only declares line, and unique_ptr needs the complete type to
// delete it.
call_page::~call_page() = default;

// Creates a line on first use, whether audio or a finding comes first. The map keeps lines sorted
// by number, which is their order on the page.
call_page::line& call_page::line_for(int number) {
    auto& slot = lines_[number];
    if (!slot) {
        slot = std::make_unique<line>(limits_);
    }
    return *slot;
}

// Positions are counted from the first sample handed in, so a line's audio must come in order and
// without gaps, or findings and clips drift apart.
void call_page::add_audio(int number, std::span<const int16_t> samples) {
    line& l = line_for(number);
    l.picture.add(samples);
    l.clips.add(samples);
}

void call_page::add_object(int number, const json& object) {
    const auto time = object.find("time");
    if (number == 0 || time == object.end() || !time->is_number()) {
        recording_.push_back(object);
        return;
    }
    line& l = line_for(number);
    json entry;
    entry["object"] = object;
    const double start = time->get<double>();
    const auto end = object.find("end");
    const double last = end != object.end() && end->is_number() ? end->get<double>() : start;
    // The end names the start of the last frame, so one frame is added: time 2.0 and end 3.0 give
    // a span of 1.02 s and, with the default margins, a clip from 1.5 to 3.52 s. An end before the
    // start counts as zero length.
    const double span = std::clamp(last + frame_seconds - start, 0.0, limits_.clip_longest);
    const double seconds = limits_.clip_before + span + limits_.clip_after;
    // A refused finding uses up nothing, so with 2 s left one that needs 5 s gets no clip while a
    // later one of 1.02 s still does.
    if (seconds > clip_seconds_left_) {
        entry["clip"] = nullptr;
        entry["clip_note"] = "no clip: the page holds " +
                             std::to_string(std::lround(limits_.clip_total)) +
                             " s of clips at most";
    } else {
        // The full length is charged even if the recording's start or end cuts the clip short.
        clip_seconds_left_ -= seconds;
        entry["clip"] = l.clips.request(sample_at(start - limits_.clip_before),
                                        sample_at(start + span + limits_.clip_after));
    }
    if (object.value("type", "") == "event") {
        l.events.push_back(object);
    }
    l.findings.push_back(std::move(entry));
}

// To be called once, after the last audio and object: the findings are moved out of the lines into
// the page.
std::string call_page::html() {
    json data;
    data["file"] = file_;
    data["generator"] = generator_;
    data["recording"] = recording_;
    json lines = json::array();
    for (auto& [number, l] : lines_) {
        l->clips.finish();
        l->picture.finish();
        const double seconds = static_cast<double>(l->clips.samples_seen()) / rate;
        json out;
        out["line"] = number;
        out["seconds"] = seconds;
        json picture;
        const indexed_image image = l->picture.picture();
        // Without columns the picture stays null in the JSON, and no PNG is made.
        if (image.width > 0) {
            picture["uri"] = data_uri("image/png", png_file(image));
            picture["width"] = image.width;
            picture["height"] = image.height;
            picture["seconds"] = static_cast<double>(image.width) * l->picture.column_seconds();
            picture["top_hz"] = spectrogram::bands * spectrogram::band_hz;
        }
        out["spectrogram"] = std::move(picture);
        out["states"] = line_states(l->events, seconds);
        json findings = json::array();
        for (json& entry : l->findings) {
            if (entry["clip"].is_number()) {
                const auto& c = l->clips.clips()[entry["clip"].get<size_t>()];
                if (c.samples.empty()) {
                    entry["clip"] = nullptr;
                    entry["clip_note"] = "no clip: its audio had passed";
                } else {
                    json clip;
                    clip["uri"] = data_uri("audio/wav", wav_file(c.samples, rate));
                    // The start comes from the clip itself rather than from the time requested, so
                    // the two may differ.
                    clip["start"] = static_cast<double>(c.first) / rate;
                    clip["seconds"] = static_cast<double>(c.samples.size()) / rate;
                    entry["clip"] = std::move(clip);
                }
            }
            findings.push_back(std::move(entry));
        }
        out["findings"] = std::move(findings);
        lines.push_back(std::move(out));
    }
    data["lines"] = std::move(lines);

    std::string page = call_page_html;
    // The hashes cover the exact bytes put in below. The template must have nothing else inside
    // those elements, not even a newline, or the browser refuses them.
    replace_once(page, "@POLICY@",
                 "default-src 'none'; img-src data:; media-src data:; style-src " +
                     sha256_source(call_page_css) + "; script-src " + sha256_source(call_page_js));
    replace_once(page, "@STYLE@", call_page_css);
    replace_once(page, "@DATA@", script_safe(data));
    replace_once(page, "@SCRIPT@", call_page_js);
    return page;
}

// Ringing at 2.0 s and off hook at 5.0 s in 8 s of audio give idle 0 to 2, ringing 2 to 5 and off
// hook 5 to 8. An event that leaves the state unchanged starts no new interval.
json line_states(const std::vector<json>& events, double seconds) {
    json states = json::array();
    double from = 0.0;
    std::string state = "idle";
    // Writes the interval under the state still current, so it must run before state changes.
    // Empty intervals are dropped: of two events at the same time, only the later one's state
    // shows.
    const auto close = [&](double to) {
        if (to > from) {
            states.push_back({{"state", state}, {"time", from}, {"end", to}});
            from = to;
        }
    };
    for (const json& e : events) {
        const uint32_t code = e.value("code", 0u);
        const auto row = std::find_if(state_after.begin(), state_after.end(),
                                      [&](const state_after_event& s) { return s.code == code; });
        if (row == state_after.end()) {
            continue;
        }
        // Keeps times from running backwards or past the audio: an event at 9 s in 8 s of audio
        // counts as 8 s. The inner max keeps the upper bound from falling below the lower, which
        // std::clamp does not allow.
        const double at = std::clamp(e.value("time", 0.0), from, std::max(from, seconds));
        if (row->state != state) {
            close(at);
            state = row->state;
        }
    }
    // The last state holds until the audio ends; with no audio the list stays empty.
    close(std::max(seconds, from));
    return states;
}

}  // namespace kivo_decode
