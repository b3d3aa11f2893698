/*
 * Reduces a stream of samples to a bounded table of band powers and draws it as a palette picture.
 * Samples wait in pending_ until a full frame is there; analyse_frame merges the frame's powers
 * into current_, and close_column moves that into power_ and halves the table when it is full.
 * finish belongs after the last add, because it leaves padding zeros in pending_. Levels are
 * worked out from the stored powers only when asked for.
 */
#include "call_page/spectrogram.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace kivo_decode {
namespace {

// FFTW's planner is not thread-safe, and kivo-decode decodes several files at once; executing a
// plan is.
std::mutex planner_lock;

// A sine of full-scale amplitude A through the Hann window peaks at A * N / 4 in its band.
constexpr double full_scale_peak = 32768.0 * spectrogram::fft_size / 4.0;
// This power is 0 dB; a sine of half the amplitude has a quarter of it, about -6 dB.
constexpr double reference_power = full_scale_peak * full_scale_peak;

constexpr float floor_db = -100.0f;
constexpr float ceiling_db = -10.0f;

// Dark violet through red to pale yellow: brightness rises steadily, so the picture reads in grey
// too.
struct anchor {
    double at;
    std::array<double, 3> rgb;
};
constexpr std::array<anchor, 6> colour_anchors{{
    {0.0, {0, 0, 4}},
    {0.2, {50, 10, 94}},
    {0.4, {120, 28, 109}},
    {0.6, {196, 60, 78}},
    {0.8, {247, 140, 20}},
    {1.0, {252, 255, 164}},
}};

// Finds the two anchors around each index and interpolates between them. Index 128 is x = 0.502,
// between 0.4 and 0.6 with f = 0.51, which gives the colour (159, 44, 93).
std::vector<uint8_t> make_palette() {
    std::vector<uint8_t> palette;
    for (int i = 0; i < 256; ++i) {
        const double x = i / 255.0;
        size_t k = 1;
        while (k + 1 < colour_anchors.size() && colour_anchors[k].at < x) {
            ++k;
        }
        const anchor& a = colour_anchors[k - 1];
        const anchor& b = colour_anchors[k];
        const double f = (x - a.at) / (b.at - a.at);
        for (size_t c = 0; c < 3; ++c) {
            palette.push_back(
                static_cast<uint8_t>(std::lround(a.rgb[c] + f * (b.rgb[c] - a.rgb[c]))));
        }
    }
    return palette;
}

}  // namespace

// The plan is bound to these two buffers, since fftwf_execute uses the arrays it was planned with;
// they must live as long as the plan.
struct spectrogram::fft {
    float* in;
    fftwf_complex* out;
    fftwf_plan plan;
};

// The limit is rounded down to an even number of at least 2 (5 becomes 4, 1 becomes 2), because
// close_column merges a full table in pairs.
spectrogram::spectrogram(size_t max_columns)
    : fft_(nullptr),
      max_columns_(std::max<size_t>(2, max_columns & ~size_t{1})),
      window_(fft_size),
      current_(bands, 0.0f) {
    for (int i = 0; i < fft_size; ++i) {
        window_[static_cast<size_t>(i)] =
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / fft_size));
    }
    const std::lock_guard<std::mutex> guard(planner_lock);
    auto* f = new fft{fftwf_alloc_real(fft_size), fftwf_alloc_complex(fft_size / 2 + 1), nullptr};
    if (f->in != nullptr && f->out != nullptr) {
        f->plan = fftwf_plan_dft_r2c_1d(fft_size, f->in, f->out, FFTW_ESTIMATE);
    }
    // The destructor does not run when a constructor throws, so the buffers are released here.
    if (f->plan == nullptr) {
        fftwf_free(f->in);
        fftwf_free(f->out);
        delete f;
        throw std::runtime_error("FFTW could not make a plan");
    }
    fft_ = f;
}

spectrogram::~spectrogram() {
    const std::lock_guard<std::mutex> guard(planner_lock);
    fftwf_destroy_plan(fft_->plan);
    fftwf_free(fft_->in);
    fftwf_free(fft_->out);
    delete fft_;
}

void spectrogram::add(std::span<const int16_t> samples) {
    for (const int16_t s : samples) {
        pending_.push_back(static_cast<float>(s));
    }
    seen_ += static_cast<int64_t>(samples.size());
    // Frames start 80 samples apart but are 256 long, so 176 samples stay in use for the next one.
    while (pending_.size() - pending_start_ >= fft_size) {
        analyse_frame();
        pending_start_ += hop;
    }
    // Drop what every later frame has passed, now and then rather than on every call.
    if (pending_start_ >= 4096) {
        pending_.erase(pending_.begin(),
                       pending_.begin() + static_cast<std::ptrdiff_t>(pending_start_));
        pending_start_ = 0;
    }
}

void spectrogram::finish() {
    // One frame starts at every hop inside the recording. With 300 samples add has analysed the
    // frame at 0; this loop adds those at 80, 160 and 240 and stops at 320.
    while (analysed_ * hop < seen_) {
        pending_.resize(pending_start_ + fft_size, 0.0f);
        analyse_frame();
        pending_start_ += hop;
    }
}

void spectrogram::analyse_frame() {
    ++analysed_;
    for (size_t i = 0; i < fft_size; ++i) {
        fft_->in[i] = pending_[pending_start_ + i] * window_[i];
    }
    fftwf_execute(fft_->plan);
    for (size_t b = 0; b < bands; ++b) {
        const float re = fft_->out[b][0];
        const float im = fft_->out[b][1];
        // Keeps the maximum, not the mean, so a burst of one frame is not thinned out by its quiet
        // neighbours.
        current_[b] = std::max(current_[b], re * re + im * im);
    }
    if (++frames_in_current_ == frames_per_column_) {
        close_column();
    }
}

void spectrogram::close_column() {
    power_.insert(power_.end(), current_.begin(), current_.end());
    std::fill(current_.begin(), current_.end(), 0.0f);
    frames_in_current_ = 0;
    if (power_.size() / bands < max_columns_) {
        return;
    }
    // Full: every pair of columns becomes one.
    const size_t pairs = max_columns_ / 2;
    // Merging in place works because column c is written from columns 2c and 2c + 1, which no
    // earlier step has overwritten. With a limit of 2048, 20.48 s in 10 ms columns become 1024
    // columns of 20 ms.
    for (size_t c = 0; c < pairs; ++c) {
        for (size_t b = 0; b < bands; ++b) {
            power_[c * bands + b] =
                std::max(power_[2 * c * bands + b], power_[(2 * c + 1) * bands + b]);
        }
    }
    power_.resize(pairs * bands);
    // current_ was emptied above, so no column mixes the old and the new duration.
    frames_per_column_ *= 2;
}

size_t spectrogram::columns() const {
    // A column still being filled counts as the last one.
    return power_.size() / bands + (frames_in_current_ > 0 ? 1 : 0);
}

double spectrogram::column_seconds() const {
    return static_cast<double>(frames_per_column_) * hop / 8000.0;
}

float spectrogram::level_db(size_t column, int band) const {
    const size_t b = static_cast<size_t>(band);
    // Any column past the closed ones reads current_, so the caller must keep column below
    // columns().
    const float power = column < power_.size() / bands ? power_[column * bands + b] : current_[b];
    // The lower bound keeps log10 away from zero: pure silence comes out as -300 dB.
    return static_cast<float>(10.0 * std::log10(std::max(1e-30, power / reference_power)));
}

indexed_image spectrogram::picture() const {
    indexed_image image;
    image.width = static_cast<int>(columns());
    image.height = bands;
    image.palette = make_palette();
    image.pixels.resize(static_cast<size_t>(image.width) * bands);
    for (size_t c = 0; c < columns(); ++c) {
        for (int b = 0; b < bands; ++b) {
            // Maps -100 dB to 0 and -10 dB to 1; -55 dB gives 0.5 and so index 128. Levels outside
            // the range are clamped to the end colours.
            const float x = (level_db(c, b) - floor_db) / (ceiling_db - floor_db);
            const auto index =
                static_cast<uint8_t>(std::lround(std::clamp(x, 0.0f, 1.0f) * 255.0f));
            const auto row = static_cast<size_t>(bands - 1 - b);
            image.pixels[row * static_cast<size_t>(image.width) + c] = index;
        }
    }
    return image;
}

}  // namespace kivo_decode
