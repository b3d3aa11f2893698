#include "decode/levelled_audio.h"

#include <sndfile.h>

#include <mutex>

#include "decode/audio_input.h"
#include "decode/raw_format.h"

namespace vornak_decode {
namespace {

constexpr int sample_bytes = 2;

int format_of(const std::string& path) {
    const std::string type = type_of_name(path);
    if (type == "flac") {
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    }
    if (type == "raw") {
        return SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    }
    return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
}

void put_le(std::string& into, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        into += static_cast<char>(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// The RIFF and data sizes at their largest: the length is not known.
std::string streamed_wav_header(int channels) {
    constexpr uint32_t unknown_size = 0xFFFFFFFF;
    constexpr uint32_t fmt_size = 16;
    constexpr uint32_t pcm = 1;
    const auto block = static_cast<uint32_t>(channels * sample_bytes);
    std::string header = "RIFF";
    put_le(header, unknown_size, 4);
    header += "WAVEfmt ";
    put_le(header, fmt_size, 4);
    put_le(header, pcm, 2);
    put_le(header, static_cast<uint32_t>(channels), 2);
    put_le(header, tool_rate, 4);
    put_le(header, tool_rate * block, 4);
    put_le(header, block, 2);
    put_le(header, 8 * sample_bytes, 2);
    header += "data";
    put_le(header, unknown_size, 4);
    return header;
}

}  // namespace

void levelled_audio::sndfile_close::operator()(SNDFILE* file) const {
    sf_close(file);
}

levelled_audio::levelled_audio(const std::string& path, int channels, bool stream,
                               const std::stop_token& stop)
    : file_(path, stop, stream), channels_(channels) {
    SF_INFO info{};
    info.samplerate = tool_rate;
    info.channels = channels;
    info.format = format_of(path);
    const bool seekable = file_.seekable();
    if (!seekable && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV) {
        file_.write(streamed_wav_header(channels));
        info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    }
    std::string reason;
    {
        const std::lock_guard<std::mutex> guard(sndfile_open_lock());
        // The descriptor stays the output_file's.
        sndfile_.reset(sf_open_fd(file_.descriptor(), SFM_WRITE, &info, SF_FALSE));
        if (!sndfile_) {
            reason = sndfile_reason(nullptr);
        }
    }
    if (!sndfile_) {
        throw output_error(reason);
    }
    if (stream && seekable) {
        // A stream may never end: the header then tells the truth after every frame, for
        // whoever reads the file meanwhile.
        sf_command(sndfile_.get(), SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    }
}

levelled_audio::~levelled_audio() = default;

void levelled_audio::write(std::span<const int16_t> interleaved) {
    const auto frames =
        static_cast<sf_count_t>(interleaved.size() / static_cast<size_t>(channels_));
    if (sf_writef_short(sndfile_.get(), interleaved.data(), frames) != frames) {
        throw output_error(sndfile_reason(sndfile_.get()));
    }
}

void levelled_audio::finish() {
    // sf_close writes the final header; what it reports is the last error it met.
    const int error = sf_close(sndfile_.release());
    if (error != SF_ERR_NO_ERROR) {
        throw output_error(sf_error_number(error));
    }
    file_.commit();
}

}  // namespace vornak_decode
