// The spectrum of a whole recording, 0 to 4 kHz, as a picture of bounded size however long the
// recording is. Samples at 8000 Hz come in any amount; every 10 ms a 256-point Hann-windowed FFT
// (FFTW) gives 128 bands of 31.25 Hz. A column of the picture holds the strongest power each band
// reached over its stretch of time, so a short burst stays visible in a long recording. When the
// columns fill up, neighbours are merged in pairs and every column covers twice the time: the
// width stays between half the limit and the limit. One spectrogram belongs to one thread.
#ifndef KIVO_DECODE_CALL_PAGE_SPECTROGRAM_H
#define KIVO_DECODE_CALL_PAGE_SPECTROGRAM_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kivo_decode {

// An 8-bit picture with a palette: row 0 is the top.
struct indexed_image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;   // width * height indices, row by row
    std::vector<uint8_t> palette;  // red, green, blue for each index
};

class spectrogram {
public:
    static constexpr int fft_size = 256;
    static constexpr int hop = 80;              // 10 ms at 8000 Hz
    static constexpr int bands = fft_size / 2;  // 0 to 3968.75 Hz; the Nyquist band is left out
    static constexpr double band_hz = 8000.0 / fft_size;

    // max_columns: even, at least 2.
    explicit spectrogram(size_t max_columns = 2048);
    ~spectrogram();
    spectrogram(const spectrogram&) = delete;
    spectrogram& operator=(const spectrogram&) = delete;

    void add(std::span<const int16_t> samples);
    // The input has ended: the frames that reach past its end are analysed with silence after
    // it, so that the picture covers the whole recording.
    void finish();

    size_t columns() const;
    // The time one column covers; column c starts at c * column_seconds().
    double column_seconds() const;
    // The band's strongest power in the column, in dB below a full-scale sine.
    float level_db(size_t column, int band) const;

    // Columns left to right, 4 kHz at the top; levels from -100 dB (dark) to -10 dB (bright).
    // An empty recording gives an empty picture.
    indexed_image picture() const;

private:
    void analyse_frame();
    void close_column();

    struct fft;
    fft* fft_;
    size_t max_columns_;
    std::vector<float> window_;
    std::vector<float> pending_;  // samples not yet analysed, oldest first
    size_t pending_start_ = 0;
    int64_t seen_ = 0;            // samples added
    int64_t analysed_ = 0;        // frames analysed
    std::vector<float> power_;    // bands values per column, column after column
    std::vector<float> current_;  // the column being filled
    int frames_in_current_ = 0;
    int frames_per_column_ = 1;
};

}  // namespace kivo_decode

#endif
