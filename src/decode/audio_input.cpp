#include "decode/audio_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "decode/stop_wake.h"

namespace vornak_decode {
namespace {

constexpr size_t file_block_frames = 4096;

// A stream (a pipe, a device) is read 20 ms at a time: libsndfile waits until a whole block has
// arrived.
size_t stream_block_frames(double rate) {
    return static_cast<size_t>(std::max(1.0, std::round(rate / 50)));
}

// Quality of the rate conversion: libsoxr's high quality (20-bit precision, pass band to 91 %
// of the output's Nyquist frequency, linear phase), which is also sox's default. Everything
// the tool listens for lies below 3.4 kHz, well inside the pass band.
constexpr unsigned long conversion_recipe = SOXR_HQ;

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
            SF_FORMAT_INFO info{};
            info.format = format & SF_FORMAT_TYPEMASK;
            sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info);
            return info.name != nullptr ? info.name : "audio";
        }
    }
}

std::string encoding_name(int format) {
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

// libsndfile's format for headerless samples. Unsigned samples wider than 8 bits are read as
// signed ones of the same width, and their sign bit flipped afterwards.
int sndfile_format(const raw_format& raw) {
    int sub = 0;
    switch (raw.encoding) {
        case sample_encoding::signed_integer:
        case sample_encoding::unsigned_integer:
            sub = raw.bits == 8
                      ? (raw.encoding == sample_encoding::signed_integer ? SF_FORMAT_PCM_S8
                                                                         : SF_FORMAT_PCM_U8)
                  : raw.bits == 16 ? SF_FORMAT_PCM_16
                  : raw.bits == 24 ? SF_FORMAT_PCM_24
                                   : SF_FORMAT_PCM_32;
            break;
        case sample_encoding::floating_point:
            sub = raw.bits == 32 ? SF_FORMAT_FLOAT : SF_FORMAT_DOUBLE;
            break;
        case sample_encoding::mu_law:
            sub = SF_FORMAT_ULAW;
            break;
        case sample_encoding::a_law:
            sub = SF_FORMAT_ALAW;
            break;
    }
    const int endian = raw.bits == 8    ? SF_ENDIAN_FILE
                       : raw.big_endian ? SF_ENDIAN_BIG
                                        : SF_ENDIAN_LITTLE;
    return SF_FORMAT_RAW | sub | endian;
}

// libsndfile notes in its log where a header declares more than the file holds, as
// "data : 435706 (should be 299957)": the size in the header, then what is there.
bool log_says_header_claims_more(SNDFILE* file) {
    std::vector<char> log(1 << 16);
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    const std::string_view text(log.data(), std::strlen(log.data()));
    constexpr std::string_view marker = " (should be ";
    for (size_t at = text.find(marker); at != std::string_view::npos;
         at = text.find(marker, at + 1)) {
        const size_t start = text.find_last_of(' ', at - 1);
        if (start == std::string_view::npos) {
            continue;
        }
        const long long declared = std::atoll(std::string(text.substr(start + 1)).c_str());
        const long long present =
            std::atoll(std::string(text.substr(at + marker.size(), 24)).c_str());
        if (declared > present) {
            return true;
        }
    }
    return false;
}

// Bytes of one sample in libsndfile's format; 0 where they vary (compressed formats).
int sample_bytes(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

// Waits until a pipe has data or is closed; true when it was closed with nothing in it.
bool pipe_is_empty(int fd, const std::stop_token& stop) {
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0) {
        if (errno != EINTR || stop.stop_requested()) {
            return false;
        }
    }
    return (p.revents & POLLHUP) != 0 && (p.revents & POLLIN) == 0;
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

}  // namespace

// libsndfile takes a device for a file of its length, which the system gives as 0, and reads
// nothing from it. A thread of the pump's own copies what the device delivers into a socket
// pair, whose other end libsndfile reads as it reads a pipe. Destroying the pump ends the
// thread wherever it waits: in a read of the device (which never need deliver) or in a send
// that the reader no longer takes.
class audio_source::device_pump {
public:
    // Takes the device's descriptor; the reading end is the caller's to close.
    explicit device_pump(int device) : device_(device) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_) != 0) {
            const int error = errno;
            ::close(device_);
            throw input_error(std::string("cannot read it: ") + std::strerror(error));
        }
        copier_ = std::jthread([this](const std::stop_token& stop) { copy(stop); });
    }
    ~device_pump() {
        copier_.request_stop();
        ::shutdown(ends_[1], SHUT_RDWR);
        copier_.join();
        ::close(ends_[1]);
        ::close(device_);
    }
    device_pump(const device_pump&) = delete;
    device_pump& operator=(const device_pump&) = delete;

    int reading_end() const { return ends_[0]; }
    // Why the device could not be read further; 0 when it came to its end.
    int error() const { return error_.load(); }

private:
    void copy(const std::stop_token& stop) {
        const descriptor_waker waker(device_, wait_kind::read, stop);
        std::array<char, 4096> buffer{};
        for (;;) {
            const ssize_t got = ::read(device_, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR && !stop.stop_requested()) {
                continue;
            }
            if (got <= 0) {
                if (got < 0 && !stop.stop_requested()) {
                    error_.store(errno);
                }
                break;
            }
            if (!send_all(std::span<const char>(buffer.data(), static_cast<size_t>(got)), stop)) {
                break;
            }
        }
        ::shutdown(ends_[1], SHUT_WR);  // the reader finds the end
    }

    bool send_all(std::span<const char> bytes, const std::stop_token& stop) const {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL: a reader that has gone is an error here, never SIGPIPE.
            const ssize_t sent = ::send(ends_[1], bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR && !stop.stop_requested()) {
                    continue;
                }
                return false;
            }
            bytes = bytes.subspan(static_cast<size_t>(sent));
        }
        return true;
    }

    int device_;
    int ends_[2] = {-1, -1};
    std::atomic<int> error_{0};
    std::jthread copier_;  // last: it uses the rest
};

std::mutex& sndfile_open_lock() {
    static std::mutex lock;
    return lock;
}

std::string sndfile_reason(SNDFILE* file) {
    std::string reason = sf_strerror(file);
    // libsndfile prefixes what the system said and ends its sentences with a full stop.
    const std::string system_prefix = "System error : ";
    if (reason.starts_with(system_prefix)) {
        reason.erase(0, system_prefix.size());
    }
    while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) {
        reason.pop_back();
    }
    return reason;
}

int16_t sample_from_float(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    const float scaled = std::nearbyint(value * 32768.0f);
    if (scaled >= 32767.0f) {
        return 32767;
    }
    if (scaled <= -32768.0f) {
        return -32768;
    }
    return static_cast<int16_t>(scaled);
}

std::vector<std::string> audio_file_extensions(bool with_raw) {
    std::vector<std::string> extensions = type_names();
    const auto add = [&](int command, int count_command) {
        int count = 0;
        sf_command(nullptr, count_command, &count, sizeof count);
        for (int i = 0; i < count; ++i) {
            SF_FORMAT_INFO info{};
            info.format = i;
            sf_command(nullptr, command, &info, sizeof info);
            // Headerless formats (raw, VOX ADPCM) cannot be read by their name alone.
            if (info.extension != nullptr && (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_RAW) {
                extensions.emplace_back(info.extension);
            }
        }
    };
    add(SFC_GET_FORMAT_MAJOR, SFC_GET_FORMAT_MAJOR_COUNT);
    add(SFC_GET_SIMPLE_FORMAT, SFC_GET_SIMPLE_FORMAT_COUNT);
    std::erase(extensions, "raw");
    if (with_raw) {
        extensions.emplace_back("raw");
    }
    std::sort(extensions.begin(), extensions.end());
    extensions.erase(std::unique(extensions.begin(), extensions.end()), extensions.end());
    return extensions;
}

audio_source::audio_source(const std::string& path, const input_request& request,
                           std::stop_token stop)
    : stop_(std::move(stop)) {
    if (request.device) {
        open_device(path, request);
        return;
    }
    // Opening a FIFO waits for its writer, and some devices for their line, unless it does not
    // block; what is read afterwards waits as a stream's reads should.
    fd_ = path == "-" ? ::fcntl(0, F_DUPFD_CLOEXEC, 0)
                      : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) {
        throw input_error(errno == ENOENT ? std::string("no such file")
                                          : std::string("cannot open it: ") + std::strerror(errno));
    }
    // From here on the destructor does not run: every failure goes through fail().
    const auto fail = [this](const std::string& reason) {
        waker_.reset();
        pump_.reset();
        close_input();
        throw input_error(reason);
    };
    if (path != "-") {
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            fail(std::string("cannot open it: ") + std::strerror(errno));
        }
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        fail(std::string("cannot open it: ") + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) {
        fail("is a directory");
    }
    info_.stream = !S_ISREG(st.st_mode);
    if (!info_.stream && st.st_size == 0) {
        fail("the file is empty");
    }
    if (info_.stream && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) {
        const int device = fd_;
        fd_ = -1;
        try {
            pump_ = std::make_unique<device_pump>(device);
        } catch (const input_error& e) {
            fail(e.what());
        }
        fd_ = pump_->reading_end();
    }
    if (info_.stream) {
        waker_ = std::make_unique<descriptor_waker>(fd_, wait_kind::read, stop_);
        if (S_ISFIFO(st.st_mode) && pipe_is_empty(fd_, stop_)) {
            fail("the stream is empty: no audio arrived");
        }
    }

    const std::string named_type = type_of_name(path);
    const std::string type = !request.raw.type.empty() ? request.raw.type
                             : is_raw_type(named_type) ? named_type
                                                       : std::string();
    SF_INFO sf{};
    std::optional<raw_format> raw;
    if (is_raw_type(type)) {
        try {
            raw = resolve_raw(request.raw, type);
        } catch (const raw_error& e) {
            fail(std::string("headerless (") + type + ") by its name: " + e.what());
        }
        sf.format = sndfile_format(*raw);
        sf.channels = raw->channels;
        // libsndfile needs a whole number; the rate that counts is raw->rate.
        sf.samplerate = static_cast<int>(std::lround(raw->rate));
        flip_sign_ = raw->encoding == sample_encoding::unsigned_integer && raw->bits > 8;
    } else if (request.raw.describe_samples()) {
        notes_.push_back(
            "its header says what it holds: -r, -e, -b, -c and the byte order are "
            "for headerless inputs");
    }
    // libsndfile takes the descriptor: from 1.0.31 on it closes it when the opening fails,
    // whatever close_desc says, so only with close_desc set is it closed exactly once, and
    // while other threads open files, closing a number twice would close one of theirs.
    std::string open_failure;
    {
        const std::lock_guard<std::mutex> guard(sndfile_open_lock());
        file_ = sf_open_fd(fd_, SFM_READ, &sf, SF_TRUE);
        if (file_ == nullptr) {
            open_failure = sndfile_reason(nullptr);
        }
    }
    if (file_ == nullptr) {
        fd_ = -1;
        fail("cannot read it as audio: " + open_failure);
    }
    info_.format = major_name(sf.format);
    info_.encoding = raw ? describe(*raw) : encoding_name(sf.format);
    info_.rate = raw ? raw->rate : sf.samplerate;
    info_.channels = sf.channels;
    if (!info_.stream) {
        info_.frames = sf.frames;
        if (sf.frames <= 0) {
            fail("no audio in the file: its header is all there is");
        }
        if (raw) {
            const int64_t frame_bytes = static_cast<int64_t>(raw->bits / 8) * raw->channels;
            leftover_bytes_ = static_cast<int64_t>(st.st_size) % frame_bytes;
        } else {
            header_claims_more_ = log_says_header_claims_more(file_);
        }
    }
    if (sf.channels < 1) {
        fail("no channels in the file");
    }
    try {
        choose_channels(sf.channels, request);
        prepare_conversion();
    } catch (const input_error& e) {
        fail(e.what());
    }
    // A stream is taken 20 ms at a time, or more when more is waiting in the pipe already.
    block_frames_ = info_.stream ? stream_block_frames(info_.rate) : file_block_frames;
    if (info_.stream) {
        frame_bytes_ = sample_bytes(sf.format) * sf.channels;
    }
}

audio_source::audio_source(const memory_audio& memory, const input_request& request,
                           std::stop_token stop)
    : stop_(std::move(stop)), memory_(memory) {
    // Described as the same samples in a headerless file would be.
    raw_words words;
    words.rate = memory.rate;
    words.encoding = sample_encoding::signed_integer;
    words.bits = 16;
    words.channels = std::max(memory.channels, 1);
    words.order = byte_order::little;
    info_.format = "raw";
    info_.encoding = describe(resolve_raw(words, "raw"));
    info_.rate = memory.rate;
    info_.channels = memory.channels;
    if (memory.samples.empty()) {
        throw input_error("the file is empty");
    }
    if (memory.channels < 1) {
        throw input_error("no channels in the file");
    }
    const auto channels = static_cast<size_t>(memory.channels);
    info_.frames = static_cast<int64_t>(memory.samples.size() / channels);
    leftover_bytes_ = static_cast<int64_t>(memory.samples.size() % channels * sizeof(int16_t));
    if (info_.frames == 0) {
        throw input_error("no audio in the file: its header is all there is");
    }
    if (!usable_rate(memory.rate)) {
        throw input_error("cannot decode a sample rate of " + std::to_string(memory.rate) +
                          " Hz: from 1000 to 768000 Hz can be");
    }
    choose_channels(memory.channels, request);
    prepare_conversion();
    block_frames_ = file_block_frames;
}

void audio_source::open_device(const std::string& name, const input_request& request) {
    device_ = std::make_unique<sound_device>(name, stop_);
    info_.format = "ALSA";
    info_.encoding = device_->encoding();
    info_.rate = device_->rate();
    info_.channels = device_->channels();
    info_.stream = true;
    if (request.raw.describe_samples() || !request.raw.type.empty()) {
        notes_.push_back(
            "a sound device says what it gives: -t, -r, -e, -b, -c and the byte order are for "
            "headerless inputs");
    }
    choose_channels(info_.channels, request);
    prepare_conversion();
    block_frames_ = stream_block_frames(info_.rate);
}

void audio_source::choose_channels(int channels, const input_request& request) {
    if (request.channel > channels) {
        throw input_error("has " + std::to_string(channels) +
                          (channels == 1 ? " channel" : " channels") + ", so there is no channel " +
                          std::to_string(request.channel));
    }
    if (request.channel == every_channel) {
        for (int c = 1; c <= channels; ++c) {
            info_.decoded.push_back(c);
        }
    } else {
        info_.decoded.push_back(request.channel > 0 ? request.channel : 1);
        info_.channel_by_default = request.channel == 0 && channels > 1;
    }
}

void audio_source::prepare_conversion() {
    if (!(info_.rate > 0)) {
        throw input_error("has no sample rate");
    }
    const auto decoded = static_cast<unsigned>(info_.decoded.size());
    if (info_.rate != tool_rate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(conversion_recipe, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        converter_ = soxr_create(info_.rate, tool_rate, decoded, &error, &io, &quality, &runtime);
        if (converter_ == nullptr || error != nullptr) {
            throw input_error(std::string("cannot convert a sample rate of ") +
                              std::to_string(info_.rate) +
                              " Hz: " + (error != nullptr ? error : "no converter"));
        }
        info_.converted = true;
    }
    interleaved_.resize(file_block_frames * static_cast<size_t>(info_.channels));
    picked_.reserve(file_block_frames * decoded);
    const double ratio = static_cast<double>(tool_rate) / info_.rate;
    converted_.resize(
        (static_cast<size_t>(std::ceil(static_cast<double>(file_block_frames) * ratio)) + 64) *
        decoded);
    ready_.reserve(converted_.size() + picked_.capacity());
}

audio_source::~audio_source() {
    waker_.reset();
    pump_.reset();
    if (converter_ != nullptr) {
        soxr_delete(converter_);
    }
    close_input();
}

void audio_source::close_input() {
    if (file_ != nullptr) {
        sf_close(file_);  // and with it fd_, which it owns
        file_ = nullptr;
    } else if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
}

size_t audio_source::take_from_memory(size_t frames) {
    const auto channels = static_cast<size_t>(info_.channels);
    const size_t got = std::min(frames, static_cast<size_t>(info_.frames) - memory_pos_);
    const std::span<const int16_t> block =
        memory_.samples.subspan(memory_pos_ * channels, got * channels);
    // What libsndfile makes of 16-bit samples: v / 32768, exact in single precision.
    std::transform(block.begin(), block.end(), interleaved_.begin(),
                   [](int16_t v) { return static_cast<float>(v) / 32768.0f; });
    memory_pos_ += got;
    return got;
}

void audio_source::take_block() {
    picked_.clear();
    if (stop_.stop_requested()) {
        input_done_ = true;
        return;
    }
    size_t frames = block_frames_;
    if (int waiting = 0; frame_bytes_ > 0 && ::ioctl(fd_, FIONREAD, &waiting) == 0) {
        frames = std::clamp(static_cast<size_t>(waiting / frame_bytes_), block_frames_,
                            file_block_frames);
    }
    sf_count_t got = 0;
    if (device_) {
        // A frame's worth at least, and whatever more has arrived already.
        got = static_cast<sf_count_t>(device_->read(interleaved_, block_frames_));
    } else if (file_ != nullptr) {
        got = sf_readf_float(file_, interleaved_.data(), static_cast<sf_count_t>(frames));
    } else {
        got = static_cast<sf_count_t>(take_from_memory(frames));
    }
    if (got <= 0) {
        input_done_ = true;
        end_of_input();
        return;
    }
    frames_read_ += got;
    const auto channels = static_cast<size_t>(info_.channels);
    for (size_t i = 0; i < static_cast<size_t>(got); ++i) {
        for (const int c : info_.decoded) {
            float v = interleaved_[i * channels + static_cast<size_t>(c - 1)];
            if (flip_sign_) {
                // Read as signed, the top half of the unsigned range came out negative: moving
                // it up by full scale and the rest down by the same is flipping the sign bit.
                v = v < 0 ? v + 1.0f : v - 1.0f;
            }
            picked_.push_back(v);
        }
    }
}

void audio_source::end_of_input() {
    // (sf_error of no file would be libsndfile's last error of the whole process.)
    const bool failed = file_ != nullptr && sf_error(file_) != SF_ERR_NO_ERROR;
    if (device_ && device_->overruns() > 0) {
        truncation_ = "audio was lost: the sound device's buffer overran " +
                      std::to_string(device_->overruns()) +
                      (device_->overruns() == 1 ? " time" : " times");
    }
    if (stop_.stop_requested()) {
        return;  // a stream cut off by the stop, not by its writer
    }
    if (info_.stream) {
        if (failed) {
            throw input_error("read failed: " + sndfile_reason(file_));
        }
        if (pump_ && pump_->error() != 0) {
            throw input_error(std::string("read failed: ") + std::strerror(pump_->error()));
        }
        return;
    }
    const double held = static_cast<double>(frames_read_) / info_.rate;
    if (frames_read_ < info_.frames) {
        truncation_ = "truncated: the header declares " + seconds_text(info_.seconds()) +
                      ", the file holds " + seconds_text(held) +
                      (failed ? " (" + sndfile_reason(file_) + ")" : "");
    } else if (failed) {
        throw input_error("read failed: " + sndfile_reason(file_));
    } else if (header_claims_more_) {
        truncation_ = "truncated: the header declares more audio than the file holds (" +
                      seconds_text(held) + ")";
    } else if (leftover_bytes_ > 0) {
        truncation_ = "truncated: the file ends inside a sample frame (" +
                      std::to_string(leftover_bytes_) + " bytes left over)";
    }
}

bool audio_source::refill() {
    ready_.clear();
    ready_pos_ = 0;
    const size_t decoded = info_.decoded.size();
    while (ready_.empty()) {
        if (output_done_) {
            return false;
        }
        if (!input_done_) {
            take_block();
        }
        if (converter_ == nullptr) {
            for (const float v : picked_) {
                ready_.push_back(sample_from_float(v));
            }
            output_done_ = input_done_;
            continue;
        }
        // All of the block goes in; the output buffer takes what the converter has ready,
        // which at the end of the input is what it still holds.
        size_t in_pos = 0;
        do {
            const bool flush = input_done_ && picked_.empty();
            size_t used = 0;
            size_t made = 0;
            const soxr_error_t error =
                soxr_process(converter_, flush ? nullptr : picked_.data() + in_pos * decoded,
                             flush ? 0 : picked_.size() / decoded - in_pos, &used,
                             converted_.data(), converted_.size() / decoded, &made);
            if (error != nullptr) {
                throw input_error(std::string("sample-rate conversion failed: ") + error);
            }
            in_pos += used;
            for (size_t i = 0; i < made * decoded; ++i) {
                ready_.push_back(sample_from_float(converted_[i]));
            }
            if (flush && made == 0) {
                output_done_ = true;
                break;
            }
        } while (in_pos < picked_.size() / decoded || (input_done_ && picked_.empty()));
        picked_.clear();
    }
    return true;
}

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

}  // namespace vornak_decode
