#include "decode/session.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "decode/finding_recorder.h"
#include "vornak_ktool.h"

namespace vornak_decode {
namespace {

constexpr size_t frame_samples = vornak::frame_samples;

struct tool_release {
    void operator()(IKivoTool* tool) const { tool->release(); }
};

struct sndfile_close {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

int output_format_of(const std::string& path) {
    const std::string type = type_of_name(path);
    if (type == "flac") {
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    }
    if (type == "raw") {
        return SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    }
    return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
}

// input: the path of the input, or null for samples in memory.
std::unique_ptr<SNDFILE, sndfile_close> open_output(const std::string* input,
                                                    const std::string& path, int channels,
                                                    bool stream) {
    std::error_code ec;
    if (input != nullptr && *input != "-" && std::filesystem::equivalent(*input, path, ec)) {
        throw input_error("the levelled audio would overwrite the input");
    }
    SF_INFO info{};
    info.samplerate = tool_rate;
    info.channels = channels;
    info.format = output_format_of(path);
    SNDFILE* file = nullptr;
    std::string reason;
    {
        const std::lock_guard<std::mutex> guard(sndfile_open_lock());
        file = sf_open(path.c_str(), SFM_WRITE, &info);
        if (file == nullptr) {
            reason = sf_strerror(nullptr);
        }
    }
    if (file == nullptr) {
        throw input_error("cannot write the levelled audio to " + path + ": " + reason);
    }
    if (stream) {
        // A stream may never end: the header then tells the truth after every frame, for
        // whoever reads the file meanwhile.
        sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    }
    return std::unique_ptr<SNDFILE, sndfile_close>(file);
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

// One decoded channel: its tool and the recorder that is the tool's sink, which passes the
// findings on to the report with the channel's number.
class line final : public finding_listener {
public:
    line(int channel, const decode_request& request, report& rep, file_summary& summary)
        : channel_(channel),
          decoders_(request.decoders),
          rep_(rep),
          summary_(summary),
          recorder_(request.no_agc, *this) {
        tool_.reset(create_vornak_ktool(&recorder_, 0));
        if (!tool_) {
            throw input_error("the library gave no tool");
        }
    }

    void event(int64_t frame, uint32_t code) {
        recorder_.set_frame(frame);
        recorder_.on_event(code);
        tool_->handle_event(code);
    }

    void frame(int64_t index, std::array<int16_t, frame_samples>& samples) {
        recorder_.set_frame(index);
        tool_->handle_record_wave(samples.data(), static_cast<uint32_t>(sizeof samples));
    }

    void finish() { recorder_.finish(); }

    void on_finding(const finding& f) override {
        if (!decoders_.reports(f)) {
            return;
        }
        if (std::holds_alternative<message_finding>(f.what) ||
            std::holds_alternative<dtmf_caller_id_finding>(f.what)) {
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
    finding_recorder recorder_;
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
        std::unique_ptr<SNDFILE, sndfile_close> levelled;
        if (!request.out_path.empty()) {
            levelled = open_output(input, request.out_path, static_cast<int>(channels), in.stream);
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
                lines[c]->frame(index, frame);
                if (levelled) {  // the block goes out only to the levelled audio
                    for (size_t i = 0; i < got; ++i) {
                        block[i * channels + c] = frame[i];
                    }
                }
            }
            summary.samples += static_cast<int64_t>(got);
            if (levelled &&
                sf_writef_short(levelled.get(), block.data(), static_cast<sf_count_t>(got)) !=
                    static_cast<sf_count_t>(got)) {
                throw input_error("writing the levelled audio failed: " +
                                  std::string(sf_strerror(levelled.get())));
            }
        }
        summary.interrupted = stop.stop_requested();
        // The levelled audio is closed before the last findings are printed: should the reader
        // of standard output be gone, the file is whole all the same.
        levelled.reset();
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
