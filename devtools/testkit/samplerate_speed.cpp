#include "testkit/samplerate_speed.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace test {

std::vector<float> resampled(std::span<const float> audio, double ratio) {
    // Room for all the converter makes of the input, and a little to spare.
    std::vector<float> out(
        static_cast<size_t>(std::ceil(static_cast<double>(audio.size()) * ratio)) + 16);
    SRC_DATA data{};
    data.data_in = audio.data();
    data.input_frames = static_cast<long>(audio.size());
    data.data_out = out.data();
    data.output_frames = static_cast<long>(out.size());
    data.src_ratio = ratio;
    if (const int error = src_simple(&data, SRC_SINC_BEST_QUALITY, 1); error != 0) {
        throw std::runtime_error(src_strerror(error));
    }
    out.resize(static_cast<size_t>(data.output_frames_gen));
    return out;
}

std::vector<float> resampled(std::span<const int16_t> samples, double ratio) {
    std::vector<float> in(samples.size());
    std::transform(samples.begin(), samples.end(), in.begin(),
                   [](int16_t v) { return static_cast<float>(v) / 32768.0F; });
    return resampled(in, ratio);
}

std::vector<int16_t> at_speed(std::span<const int16_t> samples, double factor) {
    // Played faster: the same audio in fewer samples.
    const std::vector<float> out = resampled(samples, 1.0 / factor);
    std::vector<int16_t> pcm(out.size());
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<int16_t>(std::clamp(std::lround(out[i] * 32768.0F), -32768L, 32767L));
    }
    return pcm;
}

}  // namespace test
