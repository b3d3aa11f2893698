#include "decode/session.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "decode/finding_recorder.h"
#include "decode/levelled_audio.h"
#include "vornak_ktool.h"

namespace vornak_decode {
namespace {

constexpr size_t frame_samples = vornak::frame_samples;

struct tool_release {
    void operator()(IKivoTool* tool) const { tool->release(); }
};

// The levelled audio never takes the place of the recording it comes from.
void check_not_input(const std::string* input, const std::string& path) {
    std::error_code ec;
    if (input != nullptr && *input != "-" && std::filesystem::equivalent(*input, path, ec)) {
        throw input_error("the levelled audio would overwrite the input");
    }
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

// One decoded channel: its tool, the recorder that is the tool's sink, the line receiver
// beside it, and the merge of the two receivers' findings, which passes them on to the report
// with the channel's number.
class line final : public finding_listener {
public:
    line(int channel, const decode_request& request, report& rep, file_summary& summary)
        : reported_(channel, request.decoders, rep, summary),
          merge_(request.receivers, reported_),
          recorder_(request.no_agc, *this) {
        if (request.receivers != receiver_choice::tool) {
            line_receiver_.emplace();
        }
        tool_.reset(create_vornak_ktool(&recorder_, 0));
        if (!tool_) {
            throw input_error("the library gave no tool");
        }
    }

    void event(int64_t frame, uint32_t code) {
        advance_to(frame);
        // What the event ends comes before it on the timeline.
        if (line_receiver_) {
            line_receiver_->line_event(code);
            take_line_results();
        }
        recorder_.on_event(code);
        tool_->handle_event(code);
    }

    // got: the samples of the input in it; the tool takes a whole frame all the same.
    void frame(int64_t index, std::array<int16_t, frame_samples>& samples, size_t got) {
        advance_to(index);
        if (line_receiver_) {  // before the tool levels the frame in place
            line_receiver_->samples(std::span<const int16_t>(samples.data(), got));
            take_line_results();
        }
        tool_->handle_record_wave(samples.data(), static_cast<uint32_t>(sizeof samples));
    }

    void finish() {
        if (line_receiver_) {
            line_receiver_->finish();
            take_line_results();
        }
        recorder_.finish();
        merge_.finish();
    }

    void on_finding(const finding& f) override { merge_.tool(f); }

private:
    // The findings of the decoders chosen, counted and handed to the report.
    class reported_findings final : public finding_listener {
    public:
        reported_findings(int channel, decoder_choice decoders, report& rep, file_summary& summary)
            : channel_(channel), decoders_(decoders), rep_(rep), summary_(summary) {}

        void on_finding(const finding& f) override {
            if (!decoders_.reports(f)) {
                return;
            }
            if (std::holds_alternative<message_finding>(f.what) ||
                std::holds_alternative<dtmf_caller_id_finding>(f.what) ||
                std::holds_alternative<japanese_message_finding>(f.what)) {
                ++summary_.caller_ids;
            } else if (std::holds_alternative<keys_finding>(f.what)) {
                ++summary_.key_strings;
            }
            rep_.add(channel_, f);
        }

    private:
        int channel_;
        decoder_choice decoders_;
        report& rep_;
        file_summary& summary_;
    };

    // The recorder first: what it closes at this frame may still meet a twin that waits.
    void advance_to(int64_t frame) {
        recorder_.set_frame(frame);
        merge_.advance_to(frame);
    }

    void take_line_results() {
        while (auto r = line_receiver_->next()) {
            merge_.line(std::move(*r));
        }
    }

    reported_findings reported_;
    caller_id_merge merge_;
    finding_recorder recorder_;
    std::optional<vornak_cid::line_receiver> line_receiver_;
    std::unique_ptr<IKivoTool, tool_release> tool_;
};

// input: the path of the input, or null for samples in memory; open_source opens it.
template <typename open>
bool decode(const std::string* input, open open_source, const decode_request& request, report& rep,
            const std::stop_token& stop) {
    const auto warn = [&](const std::string& text) { rep.warning(text); };
    file_summary summary;
    bool begun = false;
    std::string failure;
    std::vector<std::unique_ptr<line>> lines;
    std::optional<levelled_audio> levelled;
    // What is written of the levelled audio is kept unless writing it failed.
    const auto finish_levelled = [&] {
        try {
            levelled->finish();
        } catch (const output_stopped&) {
            // A FIFO or device that a stop abandoned keeps what it took.
        } catch (const output_error& e) {
            levelled.reset();
            throw input_error("cannot write the levelled audio to " + request.out_path + ": " +
                              e.what());
        }
        levelled.reset();
    };
    try {
        audio_source source = open_source();
        const audio_info& in = source.info();
        rep.begin(in);
        begun = true;
        for (const std::string& note : source.notes()) {
            rep.note(note);
        }
        if (in.channel_by_default) {
            rep.note(std::to_string(in.channels) +
                     " channels: decoding channel 1 (choose with --channel, or --channel all)");
        }
        const size_t channels = in.decoded.size();
        if (!request.out_path.empty()) {
            check_not_input(input, request.out_path);
            try {
                levelled.emplace(request.out_path, static_cast<int>(channels), in.stream, stop);
            } catch (const output_stopped&) {
                // Stopped while a FIFO's reader was waited for: the input ends before its
                // first frame.
            } catch (const output_error& e) {
                throw input_error("cannot write the levelled audio to " + request.out_path + ": " +
                                  e.what());
            }
        }
        for (const int channel : in.decoded) {
            lines.push_back(std::make_unique<line>(channel, request, rep, summary));
        }
        const auto hand_over = [&](const timed_event& e) {
            for (auto& l : lines) {
                l->event(e.frame, e.code);
            }
        };
        hand_over(timed_event{0, vornak::event_plug_in, 0});

        auto next_event = request.events.begin();
        // A plug-in that the events open with at time 0 is the one just handed over, as the
        // host that recorded them saw it, not a second one.
        if (next_event != request.events.end() && next_event->frame == 0 &&
            next_event->code == vornak::event_plug_in) {
            ++next_event;
        }
        std::vector<int16_t> block(frame_samples * channels);
        std::array<int16_t, frame_samples> frame{};
        int64_t index = 0;
        for (;; ++index) {
            for (; next_event != request.events.end() && next_event->frame <= index; ++next_event) {
                hand_over(*next_event);
            }
            if (stop.stop_requested()) {
                break;
            }
            const size_t got = source.read(block) / channels;
            if (got == 0) {
                break;
            }
            // The tool always takes a whole frame: the end of the last one is silence.
            for (size_t c = 0; c < channels; ++c) {
                for (size_t i = 0; i < frame_samples; ++i) {
                    frame[i] = i < got ? block[i * channels + c] : int16_t{0};
                }
                rep.audio(in.decoded[c], std::span<const int16_t>(frame.data(), got));
                lines[c]->frame(index, frame, got);
                if (levelled) {  // the block goes out only to the levelled audio
                    for (size_t i = 0; i < got; ++i) {
                        block[i * channels + c] = frame[i];
                    }
                }
            }
            summary.samples += static_cast<int64_t>(got);
            if (levelled) {
                try {
                    levelled->write(std::span<const int16_t>(block.data(), got * channels));
                } catch (const output_error& e) {
                    levelled.reset();
                    throw input_error(std::string("writing the levelled audio failed: ") +
                                      e.what());
                }
            }
        }
        summary.interrupted = stop.stop_requested();
        // The levelled audio is complete before the last findings are printed, whatever becomes
        // of them.
        if (levelled) {
            finish_levelled();
        }
        if (!summary.interrupted) {
            // Events after the end of the audio still reach the tool, at their own times.
            const auto late = static_cast<size_t>(request.events.end() - next_event);
            if (late > 0) {
                warn(std::to_string(late) + (late == 1 ? " event lies" : " events lie") +
                     " past the end of the audio (" + seconds_text(summary.seconds()) +
                     "), the first " + event_name(next_event->code) + " at " +
                     seconds_text(next_event->seconds));
            }
            for (; next_event != request.events.end(); ++next_event) {
                hand_over(*next_event);
            }
        }
        summary.truncation = source.truncation();
        if (!summary.truncation.empty()) {
            warn(summary.truncation);
        }
        if (summary.samples == 0 && !summary.interrupted) {
            throw input_error(in.stream ? "the stream is empty: no audio arrived"
                                        : "no audio in the file");
        }
    } catch (const input_error& e) {
        failure = e.what();
    } catch (const std::exception& e) {
        failure = std::string("decoding failed: ") + e.what();
    }
    // An input that could not be read to its end leaves its levelled audio as far as it went.
    if (levelled) {
        try {
            finish_levelled();
        } catch (const input_error& e) {
            failure += std::string("; ") + e.what();
        }
    }
    // Whatever ended the input, what was pending is shown, then why it ended.
    for (auto& l : lines) {
        l->finish();
    }
    // An input whose opening a stop cut short has nothing to say.
    if (!begun && stop.stop_requested()) {
        failure.clear();
    }
    if (!failure.empty()) {
        rep.error(failure);
    }
    if (begun) {
        rep.end(summary);
    }
    return failure.empty();
}

}  // namespace

bool decode_input(const std::string& path, const decode_request& request, report& rep,
                  std::stop_token stop) {
    return decode(
        &path, [&] { return audio_source(path, request.input, stop); }, request, rep, stop);
}

bool decode_input(const memory_audio& samples, const decode_request& request, report& rep,
                  std::stop_token stop) {
    return decode(
        nullptr, [&] { return audio_source(samples, request.input, stop); }, request, rep, stop);
}

}  // namespace vornak_decode
