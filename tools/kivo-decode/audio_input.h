// Recordings as the tool takes them: one channel of signed 16-bit samples at 8000 Hz, read in
// pieces so that a long recording never sits in memory whole. libsndfile reads the file (WAV
// with PCM, mu-law or A-law, FLAC, and whatever else it knows; headerless 16-bit on request),
// one channel is picked, and libsamplerate converts any other sample rate to 8000 Hz.
// One audio_source belongs to one thread at a time.
#ifndef KIVO_DECODE_AUDIO_INPUT_H
#define KIVO_DECODE_AUDIO_INPUT_H

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;
typedef struct SRC_STATE_tag SRC_STATE;

namespace kivo_decode {

inline constexpr int tool_rate = 8000;

struct input_settings {
    bool raw = false;  // headerless signed 16-bit little-endian mono
    int raw_rate = tool_rate;
    int channel = 0;  // from 1; 0 for the first, with a note when there are more
};

struct audio_info {
    std::string format;    // "WAV", "FLAC", "raw", ...
    std::string encoding;  // "16-bit PCM", "mu-law", ...
    int rate = 0;          // of the file
    int channels = 0;
    int channel = 1;                  // the one decoded, from 1
    bool channel_by_default = false;  // several channels and none chosen: the first is used
    int64_t frames = 0;               // sample frames in the file, at its own rate
    bool converted = false;           // resampled to 8000 Hz
    double seconds() const { return rate > 0 ? static_cast<double>(frames) / rate : 0.0; }
};

// The one-line reason why a file cannot be decoded.
struct input_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class audio_source {
public:
    // Opens the file and checks that it holds audio that can be decoded; input_error if not.
    audio_source(const std::string& path, const input_settings& settings);
    ~audio_source();
    audio_source(const audio_source&) = delete;
    audio_source& operator=(const audio_source&) = delete;

    const audio_info& info() const { return info_; }

    // Fills out with the next samples at 8000 Hz and returns how many; fewer than out.size()
    // only at the end of the input. input_error when the file cannot be read further.
    size_t read(std::span<int16_t> out);

private:
    bool refill();                                  // false at the end of the input
    size_t read_channel(std::vector<float>& mono);  // the next block of the chosen channel

    SNDFILE* file_ = nullptr;
    SRC_STATE* converter_ = nullptr;
    audio_info info_;
    bool input_done_ = false;
    bool output_done_ = false;
    std::vector<float> interleaved_float_;
    std::vector<float> converter_in_;  // the chosen channel, not yet taken by the converter
    size_t converter_in_pos_ = 0;
    std::vector<float> converter_out_;
    std::vector<int16_t> ready_;  // samples at 8000 Hz not yet handed out
    size_t ready_pos_ = 0;
};

}  // namespace kivo_decode

#endif
