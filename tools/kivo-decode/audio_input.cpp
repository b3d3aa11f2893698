/*
 * Turns a recording into 16-bit samples at 8000 Hz, block by block. The constructor opens and
 * checks the file and sets up a converter only if the rate differs; a null converter_ later
 * selects the direct path. read() hands out samples from ready_ and calls refill() when they run
 * out; refill() gets the chosen channel from read_channel() and either turns it straight into
 * integers or passes it through libsamplerate. input_done_ marks the end of the file, output_done_
 * the end of what can be handed out, which comes later when the converter still holds samples.
 */
#include "audio_input.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kivo_decode {
namespace {

// Size of a block read from the file, in frames, and also the room given to the converter per
// call.
constexpr size_t block_frames = 4096;

// Takes a null file after a failed sf_open, when there is no handle to ask and libsndfile keeps
// the reason globally.
std::string sndfile_reason(SNDFILE* file) {
    std::string reason = sf_strerror(file);
    // libsndfile prefixes what the system said and ends its sentences with a full stop.
    const std::string system_prefix = "System error : ";
    if (reason.starts_with(system_prefix)) {
        reason.erase(0, system_prefix.size());
    }
    // A loop, since full stops and line ends can follow each other: "Bad header.\n" becomes "Bad
    // header", which fits into a one-line message.
    while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) {
        reason.pop_back();
    }
    return reason;
}

std::string major_name(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
            return "WAV";
        case SF_FORMAT_FLAC:
            return "FLAC";
        case SF_FORMAT_RAW:
            return "raw";
        default: {
            // The zeroed struct leaves name null when libsndfile does not know the format, which
            // leads to the general word below.
            SF_FORMAT_INFO info{};
            info.format = format & SF_FORMAT_TYPEMASK;
            sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info);
            return info.name != nullptr ? info.name : "audio";
        }
    }
}

std::string encoding_name(int format) {
    // The mask removes the container and byte-order bits, so one encoding gets the same name in
    // different containers.
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return "8-bit PCM";
        case SF_FORMAT_PCM_16:
            return "16-bit PCM";
        case SF_FORMAT_PCM_24:
            return "24-bit PCM";
        case SF_FORMAT_PCM_32:
            return "32-bit PCM";
        case SF_FORMAT_FLOAT:
            return "32-bit float";
        case SF_FORMAT_DOUBLE:
            return "64-bit float";
        case SF_FORMAT_ULAW:
            return "mu-law";
        case SF_FORMAT_ALAW:
            return "A-law";
        default: {
            SF_FORMAT_INFO info{};
            info.format = format & SF_FORMAT_SUBMASK;
            sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info);
            return info.name != nullptr ? info.name : "unknown encoding";
        }
    }
}

}  // namespace

audio_source::audio_source(const std::string& path, const input_settings& settings) {
    std::error_code ec;
    // The overload with an error code does not throw, so a failed lookup ends in the input_error
    // below and not in a filesystem_error.
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) {
        throw input_error("no such file");
    }
    if (std::filesystem::is_directory(status)) {
        throw input_error("is a directory");
    }
    // Opened once just to get the system's own reason from errno, such as a missing permission,
    // before libsndfile comes in.
    if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        throw input_error(std::string("cannot open it: ") + std::strerror(errno));
    }
    // libsndfile wants format to be 0 when it is to detect the format itself; headerless data has
    // nothing to detect, so all three values are given.
    SF_INFO sf{};
    if (settings.raw) {
        sf.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
        sf.channels = 1;
        sf.samplerate = settings.raw_rate;
    }
    file_ = sf_open(path.c_str(), SFM_READ, &sf);
    if (file_ == nullptr) {
        throw input_error("cannot read it as audio: " + sndfile_reason(nullptr));
    }
    info_.format = major_name(sf.format);
    info_.encoding = encoding_name(sf.format);
    info_.rate = sf.samplerate;
    info_.channels = sf.channels;
    info_.frames = sf.frames;
    // Several ways in which libsndfile can leave an error behind: close before throwing.
    const auto fail = [this](const std::string& reason) {
        // The destructor does not run for an object whose constructor throws, so the handle would
        // leak. The converter needs no such care here, as it is created after the last check.
        sf_close(file_);
        file_ = nullptr;
        throw input_error(reason);
    };
    if (sf.frames <= 0) {
        fail("no audio in the file");
    }
    if (sf.channels < 1) {
        fail("no channels in the file");
    }
    // Raw input has one channel, so asking for channel 2 fails here too.
    if (settings.channel > sf.channels) {
        fail("has " + std::to_string(sf.channels) + (sf.channels == 1 ? " channel" : " channels") +
             ", so there is no channel " + std::to_string(settings.channel));
    }
    info_.channel = settings.channel > 0 ? settings.channel : 1;
    info_.channel_by_default = settings.channel == 0 && sf.channels > 1;
    if (sf.samplerate != tool_rate) {
        // The test for a rate of 0 or less comes first because the ratio divides by it.
        if (sf.samplerate <= 0 ||
            !src_is_valid_ratio(static_cast<double>(tool_rate) / sf.samplerate)) {
            fail("cannot convert a sample rate of " + std::to_string(sf.samplerate) + " Hz");
        }
        int error = 0;
        // One channel is enough, since read_channel() picks it before conversion.
        converter_ = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
        if (converter_ == nullptr) {
            fail(std::string("cannot convert the sample rate: ") + src_strerror(error));
        }
        info_.converted = true;
    }
}

audio_source::~audio_source() {
    if (converter_ != nullptr) {
        src_delete(converter_);
    }
    if (file_ != nullptr) {
        sf_close(file_);
    }
}

size_t audio_source::read_channel(std::vector<float>& mono) {
    const auto channels = static_cast<size_t>(info_.channels);
    interleaved_float_.resize(block_frames * channels);
    // Counts frames, not samples: 4096 frames of a stereo file fill 8192 floats.
    const sf_count_t got =
        sf_readf_float(file_, interleaved_float_.data(), static_cast<sf_count_t>(block_frames));
    // Resizing to the frames actually read makes a short last block come out short and the end of
    // the file come out empty. An error can look the same, so refill() asks sf_error when it gets
    // 0.
    mono.resize(static_cast<size_t>(std::max<sf_count_t>(got, 0)));
    for (size_t i = 0; i < mono.size(); ++i) {
        // For channel 2 of a stereo file, frame 3 is at 3 * 2 + 1 = 7.
        mono[i] = interleaved_float_[i * channels + static_cast<size_t>(info_.channel - 1)];
    }
    return mono.size();
}

// Call it only when ready_ is used up, because it discards what is there. When it returns true,
// ready_ holds at least one sample, which read() relies on to make progress.
bool audio_source::refill() {
    ready_.clear();
    ready_pos_ = 0;
    if (output_done_) {
        return false;
    }
    if (converter_ == nullptr) {
        // Integer samples arrive as x / 32768 and go back exactly; floating-point files have
        // full scale at +-1.0, and what lies beyond is clipped.
        if (read_channel(converter_in_) == 0) {
            if (sf_error(file_) != SF_ERR_NO_ERROR) {
                throw input_error("read failed: " + sndfile_reason(file_));
            }
            output_done_ = true;
            return false;
        }
        ready_.resize(converter_in_.size());
        src_float_to_short_array(converter_in_.data(), ready_.data(),
                                 static_cast<int>(ready_.size()));
        return true;
    }
    // The converter can take input without giving output yet, so this repeats until samples come
    // out or the end is reached.
    while (ready_.empty()) {
        // A new block is read only after the converter has taken the whole previous one; otherwise
        // the rest would be overwritten.
        if (converter_in_pos_ == converter_in_.size() && !input_done_) {
            converter_in_pos_ = 0;
            if (read_channel(converter_in_) == 0) {
                if (sf_error(file_) != SF_ERR_NO_ERROR) {
                    throw input_error("read failed: " + sndfile_reason(file_));
                }
                input_done_ = true;
            }
        }
        converter_out_.resize(block_frames);
        SRC_DATA data{};
        data.data_in = converter_in_.data() + converter_in_pos_;
        data.input_frames = static_cast<long>(converter_in_.size() - converter_in_pos_);
        data.data_out = converter_out_.data();
        data.output_frames = static_cast<long>(converter_out_.size());
        data.src_ratio = static_cast<double>(tool_rate) / info_.rate;
        // Tells the converter that no more input follows, so that it gives out the samples it
        // still holds.
        data.end_of_input = input_done_ ? 1 : 0;
        if (const int error = src_process(converter_, &data); error != 0) {
            throw input_error(std::string("sample-rate conversion failed: ") + src_strerror(error));
        }
        // The output room can fill before the input is used up: from 4000 Hz, 4096 frames make
        // about 8192, so roughly half of them wait for the next pass.
        converter_in_pos_ += static_cast<size_t>(data.input_frames_used);
        ready_.resize(static_cast<size_t>(data.output_frames_gen));
        src_float_to_short_array(converter_out_.data(), ready_.data(),
                                 static_cast<int>(ready_.size()));
        // The end of the file alone is not enough: while the converter still gives samples, they
        // are handed out first, and a later call that yields none finishes.
        if (ready_.empty() && input_done_ && converter_in_pos_ == converter_in_.size()) {
            output_done_ = true;
            return false;
        }
    }
    return true;
}

// One call may span several blocks: with 160 samples per call, 25 calls take 4000 of a block of
// 4096, and the next takes the last 96 and 64 from the following block.
size_t audio_source::read(std::span<int16_t> out) {
    size_t filled = 0;
    while (filled < out.size()) {
        if (ready_pos_ == ready_.size() && !refill()) {
            break;
        }
        const size_t n = std::min(out.size() - filled, ready_.size() - ready_pos_);
        std::copy_n(ready_.begin() + static_cast<std::ptrdiff_t>(ready_pos_), n,
                    out.begin() + static_cast<std::ptrdiff_t>(filled));
        ready_pos_ += n;
        filled += n;
    }
    return filled;
}

}  // namespace kivo_decode
