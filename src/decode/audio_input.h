// Line audio as the tool takes it: signed 16-bit samples at 8000 Hz, of one channel of an input
// or of each, read in blocks as it comes, so that neither a long file nor an endless pipe is
// ever held whole. libsndfile reads what has a header (WAV with PCM, mu-law or A-law, FLAC,
// AU, ...; through a pipe those that libsndfile can read in one pass) and headerless input as
// sox's words describe it; libsoxr converts any other sample rate. A regular file is read in
// large blocks; a pipe, terminal or device 20 ms at a time, so that each frame is decoded as
// soon as it has arrived (a device through a socket pair that a thread of the source's own
// fills, so that libsndfile reads it as it reads a pipe). Standard input is "-". Samples already
// in memory (any rate, any number of interleaved channels) are read the same way, as headerless
// 16-bit audio. A stop asked for through the stop token ends the input after what has been
// read; opening a FIFO never waits for its writer, and a read that waits on a stream is woken
// for the stop (decode/stop_wake.h). One audio_source belongs to one thread.
#ifndef VORNAK_DECODE_AUDIO_INPUT_H
#define VORNAK_DECODE_AUDIO_INPUT_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "decode/raw_format.h"
#include "decode/sound_device.h"

typedef struct sf_private_tag SNDFILE;
typedef struct soxr* soxr_t;

namespace vornak_decode {

inline constexpr int tool_rate = 8000;
inline constexpr int every_channel = -1;

struct input_request {
    raw_words raw;    // -t and sox's words for headerless input
    int channel = 0;  // from 1, or every_channel; 0 for the first, with a note when there are more
    bool device = false;  // the path is the name of a sound device (sound_device.h)
};

// The extensions (in lower case, without the dot) of the files read by their header or named
// by their type: every format libsndfile reads, and sox's headerless types; "raw" as well when
// with_raw (its files can be read only when the rate and encoding are given).
std::vector<std::string> audio_file_extensions(bool with_raw);

// Signed 16-bit samples in memory, the channels interleaved; they must outlive the source.
struct memory_audio {
    std::span<const int16_t> samples;
    double rate = tool_rate;  // usable_rate()
    int channels = 1;
};

struct audio_info {
    std::string format;    // "WAV", "FLAC", "raw", ...
    std::string encoding;  // "16-bit PCM", "mu-law", "16-bit unsigned PCM, big-endian", ...
    double rate = 0;       // of the input
    int channels = 0;
    std::vector<int> decoded;         // the channels decoded, from 1, in order
    bool channel_by_default = false;  // several channels and none chosen: the first is used
    bool stream = false;              // a pipe, terminal or device: read as it comes, no length
    int64_t frames = -1;              // sample frames at the input's rate; -1 for a stream
    bool converted = false;           // resampled to 8000 Hz
    double seconds() const {
        return frames > 0 && rate > 0 ? static_cast<double>(frames) / rate : 0;
    }
};

// Held around every opening of a file with libsndfile and the reading of its error: a failed
// opening writes libsndfile's process-wide error state, which threads opening at once would
// share. A stream whose header is slow to arrive holds it that long.
std::mutex& sndfile_open_lock();

// What libsndfile says went wrong with file (null: with the last opening), as one clause: its
// "System error : " prefix and closing full stop taken off.
std::string sndfile_reason(SNDFILE* file);

// The one-line reason why an input cannot be decoded.
struct input_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class descriptor_waker;

class audio_source {
public:
    // Opens the input and checks that it holds audio that can be decoded; input_error if not.
    // With request.device, path is the name of a sound device, captured until the stop.
    audio_source(const std::string& path, const input_request& request, std::stop_token stop = {});
    // The channels chosen as for a file (request.channel); request.raw is not used.
    audio_source(const memory_audio& memory, const input_request& request,
                 std::stop_token stop = {});
    ~audio_source();
    audio_source(const audio_source&) = delete;
    audio_source& operator=(const audio_source&) = delete;

    const audio_info& info() const { return info_; }
    // How the request was taken for this input, where that needs saying.
    const std::vector<std::string>& notes() const { return notes_; }

    // Fills out with the next sample frames at 8000 Hz, the decoded channels interleaved, and
    // returns the number of samples written; out.size() must be a multiple of the number of
    // decoded channels. Fewer than out.size() only at the end of the input or after a stop
    // was asked for. input_error when the input cannot be read further.
    size_t read(std::span<int16_t> out);

    // Once read() has come to the end: why the input holds less than it says; empty if it
    // does not (and for a stream, which has no length to fall short of, unless it is a sound
    // device that dropped audio).
    const std::string& truncation() const { return truncation_; }

private:
    class device_pump;

    void open_device(const std::string& name, const input_request& request);
    // What every input shares once the input's rate and channels are known.
    void choose_channels(int channels, const input_request& request);
    void prepare_conversion();
    bool refill();  // false at the end of the input
    void take_block();
    size_t take_from_memory(size_t frames);
    void end_of_input();

    // Closes the input once: through libsndfile once it has it, else the descriptor itself.
    void close_input();

    std::stop_token stop_;
    int fd_ = -1;                              // owned by file_ once that is open
    std::unique_ptr<descriptor_waker> waker_;  // for streams
    std::unique_ptr<device_pump> pump_;        // for devices
    SNDFILE* file_ = nullptr;
    std::unique_ptr<sound_device> device_;
    memory_audio memory_;  // read from here when neither file_ nor device_ is open
    size_t memory_pos_ = 0;
    soxr_t converter_ = nullptr;
    audio_info info_;
    std::vector<std::string> notes_;
    size_t block_frames_ = 0;  // read at a time; for a stream, the least
    int frame_bytes_ = 0;      // of a stream, where known: to see how much is waiting
    bool flip_sign_ = false;   // unsigned samples wider than 8 bits, read as signed
    bool header_claims_more_ = false;
    int64_t leftover_bytes_ = 0;  // of a raw file that ends inside a sample frame
    int64_t frames_read_ = 0;
    bool input_done_ = false;
    bool output_done_ = false;
    std::string truncation_;
    std::vector<float> interleaved_;  // one block as read, every channel
    std::vector<float> picked_;       // the decoded channels of it
    std::vector<float> converted_;
    std::vector<int16_t> ready_;  // samples at 8000 Hz not yet handed out
    size_t ready_pos_ = 0;
};

// A sample of a float signal with full scale at +-1.0: rounded, what lies beyond clipped, NaN 0.
int16_t sample_from_float(float value);

}  // namespace vornak_decode

#endif
