#include "decode_session.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>

#include "finding_recorder.h"
#include "vornak_ktool.h"

namespace kivo_decode {
namespace {

constexpr size_t frame_samples = 160;
constexpr uint32_t plug_in = 1;

// The tool is given back through its own release(), not deleted.
struct tool_release {
    void operator()(IKivoTool* tool) const { tool->release(); }
};

struct sndfile_close {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

int output_format(const std::string& path) {
    const std::string extension = lower_extension(path);
    if (extension == ".flac") {
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    }
    if (extension == ".raw") {
        return SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    }
    return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
}

std::unique_ptr<SNDFILE, sndfile_close> open_output(const std::string& input,
                                                    const std::string& path) {
    std::error_code ec;
    if (std::filesystem::equivalent(input, path, ec)) {
        throw input_error("the levelled audio would overwrite the input");
    }
    SF_INFO info{};
    info.samplerate = tool_rate;
    info.channels = 1;
    info.format = output_format(path);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw input_error("cannot write the levelled audio to " + path + ": " +
                          sf_strerror(nullptr));
    }
    return std::unique_ptr<SNDFILE, sndfile_close>(file);
}

}  // namespace

file_report decode_file(const std::string& path, const decode_settings& settings) {
    file_report report;
    report.path = path;
    finding_recorder recorder(settings.no_agc);
    try {
        audio_source source(path, settings.input);
        report.input = source.info();
        if (source.info().channel_by_default) {
            report.notes.push_back(std::to_string(source.info().channels) +
                                   " channels: decoding channel 1 (choose with --channel)");
        }
        std::unique_ptr<SNDFILE, sndfile_close> out;
        if (!settings.out_path.empty()) {
            out = open_output(path, settings.out_path);
        }
        const std::unique_ptr<IKivoTool, tool_release> tool(create_vornak_ktool(&recorder, 0));
        if (!tool) {
            throw input_error("the library gave no tool");
        }
        recorder.set_frame(0);
        recorder.on_event(plug_in);
        tool->handle_event(plug_in);

        auto next_event = settings.events.begin();
        const auto hand_over_events = [&](int64_t before_frame) {
            for (; next_event != settings.events.end() && next_event->frame <= before_frame;
                 ++next_event) {
                recorder.set_frame(next_event->frame);
                recorder.on_event(next_event->code);
                tool->handle_event(next_event->code);
            }
        };
        std::array<int16_t, frame_samples> frame{};
        int64_t index = 0;
        for (;; ++index) {
            hand_over_events(index);
            const size_t n = source.read(frame);
            if (n == 0) {
                break;
            }
            // The tool always takes a whole frame: the end of the last one is silence.
            std::fill(frame.begin() + static_cast<std::ptrdiff_t>(n), frame.end(), int16_t{0});
            if (settings.on_audio) {
                settings.on_audio(std::span<const int16_t>(frame.data(), n));
            }
            recorder.set_frame(index);
            tool->handle_record_wave(frame.data(), static_cast<uint32_t>(sizeof frame));
            report.frames = index + 1;
            if (out && sf_write_short(out.get(), frame.data(), static_cast<sf_count_t>(n)) !=
                           static_cast<sf_count_t>(n)) {
                throw input_error("writing the levelled audio failed: " +
                                  std::string(sf_strerror(out.get())));
            }
        }
        // Events after the end of the audio still reach the tool, at their own times.
        hand_over_events(INT64_MAX);
    } catch (const input_error& e) {
        report.error = e.what();
    } catch (const std::exception& e) {
        report.error = std::string("decoding failed: ") + e.what();
    }
    recorder.finish();
    report.findings = recorder.take();
    return report;
}

}  // namespace kivo_decode
