#include "decode/sound_device.h"

#include <alsa/asoundlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "decode/audio_input.h"

namespace vornak_decode {
namespace {

// Half a second of buffer: a loaded machine may fall that far behind without losing audio.
constexpr unsigned buffer_microseconds = 500000;
// A period of one frame: each frame is handed out as soon as the device has it.
constexpr unsigned period_microseconds = 20000;

// ALSA prints its own complaints on standard error; the reason reaches the user in one line of
// ours instead.
void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

void silence_alsa() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(ignore_alsa_error); });
}

std::string reason(long error) {
    return snd_strerror(static_cast<int>(error));
}

struct hw_params_free {
    void operator()(snd_pcm_hw_params_t* params) const { snd_pcm_hw_params_free(params); }
};

}  // namespace

sound_device::descriptor::~descriptor() {
    if (fd >= 0) {
        ::close(fd);
    }
}

void sound_device::pcm_close::operator()(snd_pcm_t* pcm) const {
    snd_pcm_close(pcm);
}

sound_device::sound_device(const std::string& name, std::stop_token stop)
    : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      stop_(std::move(stop)),
      wake_(stop_, [this] {
          const uint64_t one = 1;
          [[maybe_unused]] const ssize_t written = ::write(wake_fd_.fd, &one, sizeof one);
      }) {
    if (wake_fd_.fd < 0) {
        throw input_error(std::string("cannot wait on the sound device: ") + std::strerror(errno));
    }
    silence_alsa();
    snd_pcm_t* opened = nullptr;
    if (const int error =
            snd_pcm_open(&opened, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
        error < 0) {
        throw input_error("cannot open the sound device: " + reason(error));
    }
    pcm_.reset(opened);
    snd_pcm_t* pcm = pcm_.get();
    const auto check = [](long error, const char* what) {
        if (error < 0) {
            throw input_error(std::string("the sound device ") + what + ": " + reason(error));
        }
    };
    snd_pcm_hw_params_t* allocated = nullptr;
    check(snd_pcm_hw_params_malloc(&allocated), "cannot be set up");
    const std::unique_ptr<snd_pcm_hw_params_t, hw_params_free> params(allocated);
    snd_pcm_hw_params_t* hw = params.get();
    check(snd_pcm_hw_params_any(pcm, hw), "offers no settings");
    check(snd_pcm_hw_params_set_rate_resample(pcm, hw, 0), "cannot be set up");
    check(snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED),
          "cannot be read with its channels interleaved");

    struct format_choice {
        snd_pcm_format_t alsa;
        sample_format ours;
    };
    // In the machine's byte order; 16-bit first, as the tool takes it.
    constexpr std::array<format_choice, 3> formats{
        {{SND_PCM_FORMAT_S16, sample_format::s16},
         {SND_PCM_FORMAT_S32, sample_format::s32},
         {SND_PCM_FORMAT_FLOAT, sample_format::float32}}};
    const auto* format = std::find_if(formats.begin(), formats.end(), [&](const format_choice& f) {
        return snd_pcm_hw_params_test_format(pcm, hw, f.alsa) == 0;
    });
    if (format == formats.end()) {
        throw input_error("the sound device offers neither 16-bit nor 32-bit samples");
    }
    check(snd_pcm_hw_params_set_format(pcm, hw, format->alsa), "refuses its own format");
    format_ = format->ours;

    unsigned channels = 1;
    if (snd_pcm_hw_params_test_channels(pcm, hw, channels) == 0) {
        check(snd_pcm_hw_params_set_channels(pcm, hw, channels), "refuses one channel");
    } else {
        check(snd_pcm_hw_params_set_channels_first(pcm, hw, &channels), "offers no channels");
    }
    unsigned rate = tool_rate;
    int direction = 0;
    if (snd_pcm_hw_params_test_rate(pcm, hw, rate, 0) == 0) {
        check(snd_pcm_hw_params_set_rate(pcm, hw, rate, 0), "refuses 8000 Hz");
    } else {
        check(snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, &direction), "offers no rate");
    }
    unsigned buffer = buffer_microseconds;
    unsigned period = period_microseconds;
    check(snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer, &direction), "offers no buffer");
    check(snd_pcm_hw_params_set_period_time_near(pcm, hw, &period, &direction), "offers no period");
    check(snd_pcm_hw_params(pcm, hw), "refuses the settings it offered");
    snd_pcm_uframes_t buffer_frames = 0;
    check(snd_pcm_hw_params_get_buffer_size(hw, &buffer_frames), "has no buffer");
    buffer_frames_ = static_cast<size_t>(buffer_frames);
    // A clock that divides down to no whole number of hertz gives its exact rate as a fraction.
    unsigned numerator = 0;
    unsigned denominator = 0;
    rate_ = snd_pcm_hw_params_get_rate_numden(hw, &numerator, &denominator) == 0 && denominator > 0
                ? static_cast<double>(numerator) / denominator
                : rate;
    channels_ = static_cast<int>(channels);

    const int device_descriptors = snd_pcm_poll_descriptors_count(pcm);
    check(device_descriptors, "cannot be waited on");
    polled_.resize(static_cast<size_t>(device_descriptors) + 1);
    check(snd_pcm_start(pcm), "does not start");
}

sound_device::~sound_device() = default;

std::string sound_device::encoding() const {
    switch (format_) {
        case sample_format::s16:
            return "16-bit PCM";
        case sample_format::s32:
            return "32-bit PCM";
        case sample_format::float32:
            break;
    }
    return "32-bit float";
}

bool sound_device::wait() {
    const auto device_descriptors = static_cast<unsigned>(polled_.size() - 1);
    for (;;) {
        snd_pcm_poll_descriptors(pcm_.get(), polled_.data(), device_descriptors);
        polled_.back() = pollfd{wake_fd_.fd, POLLIN, 0};
        if (::poll(polled_.data(), polled_.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw input_error(std::string("waiting for the sound device failed: ") +
                              std::strerror(errno));
        }
        if (polled_.back().revents != 0 || stop_.stop_requested()) {
            return false;
        }
        unsigned short events = 0;
        snd_pcm_poll_descriptors_revents(pcm_.get(), polled_.data(), device_descriptors, &events);
        // An error (an overrun, a device gone) is for the read to tell.
        if ((events & (POLLIN | POLLERR)) != 0) {
            return true;
        }
    }
}

void sound_device::recover(long error) {
    if (error == -EPIPE) {
        ++overruns_;
    }
    // An overrun, or the machine suspended: prepared again, the next read starts the capture.
    if ((error == -EPIPE || error == -ESTRPIPE) &&
        snd_pcm_recover(pcm_.get(), static_cast<int>(error), 1) == 0) {
        return;
    }
    throw input_error("reading the sound device failed: " + reason(error));
}

size_t sound_device::read(std::span<float> out, size_t least_frames) {
    const auto channels = static_cast<size_t>(channels_);
    const size_t most = out.size() / channels;
    least_frames = std::min(least_frames, most);
    const size_t sample_size = format_ == sample_format::s16 ? 2 : 4;
    raw_.resize(most * channels * sample_size);  // once: every read is as large
    size_t got = 0;
    while (got < least_frames && !stop_.stop_requested()) {
        // Never more than the buffer holds at a time: some plugins refuse that.
        const snd_pcm_sframes_t n =
            snd_pcm_readi(pcm_.get(), raw_.data() + got * channels * sample_size,
                          std::min(most - got, buffer_frames_));
        if (n == -EAGAIN) {
            if (!wait()) {
                break;
            }
        } else if (n < 0) {
            recover(n);
        } else {
            got += static_cast<size_t>(n);
        }
    }
    const unsigned char* in = raw_.data();
    const size_t samples = got * channels;
    switch (format_) {
        case sample_format::s16:
            for (size_t i = 0; i < samples; ++i) {
                int16_t v = 0;
                std::memcpy(&v, in + 2 * i, sizeof v);
                out[i] = static_cast<float>(v) / 32768.0f;  // exact, as libsndfile reads 16 bits
            }
            break;
        case sample_format::s32:
            for (size_t i = 0; i < samples; ++i) {
                int32_t v = 0;
                std::memcpy(&v, in + 4 * i, sizeof v);
                // Rounded to the float's 24 bits, far finer than the tool's 16.
                out[i] = static_cast<float>(v) / 2147483648.0f;
            }
            break;
        case sample_format::float32:
            std::memcpy(out.data(), in, samples * sizeof(float));
            break;
    }
    return got;
}

}  // namespace vornak_decode
