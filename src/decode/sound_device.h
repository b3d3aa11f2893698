// Capture from an ALSA sound device ("default", "hw:1,0", "plughw:CARD=Line", a pcm of one's own
// configuration): at 8000 Hz, one channel and 16-bit samples where the device offers them, else
// at its own rate (ALSA's resampling is left off: libsoxr converts as it does for files), with the
// fewest channels it has, in 16-bit, 32-bit or float samples, handed out as floats with full
// scale at +-1.0 as libsndfile hands out a file's. The device is read without blocking: a read
// waits in poll() on the device and on an eventfd that the stop writes to, so a stop ends it at
// once. One capture belongs to one thread; any number may be open at once.
#ifndef VORNAK_DECODE_SOUND_DEVICE_H
#define VORNAK_DECODE_SOUND_DEVICE_H

#include <poll.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace vornak_decode {

class sound_device {
public:
    // Opens the device and starts the capture; input_error if it cannot.
    sound_device(const std::string& name, std::stop_token stop);
    ~sound_device();
    sound_device(const sound_device&) = delete;
    sound_device& operator=(const sound_device&) = delete;

    double rate() const { return rate_; }
    int channels() const { return channels_; }
    std::string encoding() const;  // "16-bit PCM", "32-bit PCM", "32-bit float"

    // Fills out (channels() samples a frame, interleaved) with what has arrived, waiting until
    // at least least_frames have; returns the frames written, fewer than least_frames only once
    // a stop was asked for. input_error when the device fails (it went away).
    size_t read(std::span<float> out, size_t least_frames);

    // How often the capture fell so far behind that the device dropped audio.
    int64_t overruns() const { return overruns_; }

private:
    enum class sample_format { s16, s32, float32 };

    struct descriptor {
        explicit descriptor(int opened) : fd(opened) {}
        ~descriptor();
        descriptor(const descriptor&) = delete;
        descriptor& operator=(const descriptor&) = delete;
        int fd;
    };
    struct pcm_close {
        void operator()(snd_pcm_t* pcm) const;
    };

    bool wait();  // until the device has audio; false for a stop
    void recover(long error);

    descriptor wake_fd_;  // an eventfd: readable once a stop was asked for
    std::unique_ptr<snd_pcm_t, pcm_close> pcm_;
    std::stop_token stop_;
    double rate_ = 0;
    int channels_ = 0;
    size_t buffer_frames_ = 0;
    sample_format format_ = sample_format::s16;
    int64_t overruns_ = 0;
    std::vector<pollfd> polled_;                      // the device's descriptors, then the wake
    std::vector<unsigned char> raw_;                  // samples as the device hands them out
    std::stop_callback<std::function<void()>> wake_;  // last: it may run at once
};

}  // namespace vornak_decode

#endif
