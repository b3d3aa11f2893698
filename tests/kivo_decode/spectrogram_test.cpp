// The call page's spectrogram: levels where the tones are, a bounded width however long the
// recording, and short bursts that survive the merging of columns.
#include "call_page/spectrogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kivo_decode {
namespace {

std::vector<int16_t> tone(double hz, double seconds, double amplitude) {
    std::vector<int16_t> out(static_cast<size_t>(seconds * 8000));
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<int16_t>(std::lround(
            amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 8000)));
    }
    return out;
}

TEST(Spectrogram, ToneShowsInItsBandAtItsLevel) {
    spectrogram s;
    s.add(tone(1000, 1.0, 16384));  // half of full scale: -6 dB, in band 1000 / 31.25 = 32
    s.finish();
    ASSERT_EQ(s.columns(), 100u);  // 10 ms a column
    EXPECT_DOUBLE_EQ(s.column_seconds(), 0.01);
    for (size_t c = 5; c < 95; c += 10) {
        EXPECT_NEAR(s.level_db(c, 32), -6.0, 0.3) << c;
        EXPECT_LT(s.level_db(c, 40), -70.0) << c;
        EXPECT_LT(s.level_db(c, 100), -70.0) << c;
    }
}

TEST(Spectrogram, LongRecordingKeepsItsWidthAndItsShortBursts) {
    spectrogram s(64);
    const std::vector<int16_t> silence(8000, 0);
    const std::vector<int16_t> burst = tone(2000, 0.04, 16384);  // band 64
    for (int second = 0; second < 100; ++second) {
        s.add(silence);
        if (second == 50) {
            s.add(burst);
        }
    }
    s.finish();
    EXPECT_GE(s.columns(), 32u);
    EXPECT_LE(s.columns(), 64u);
    EXPECT_GE(static_cast<double>(s.columns()) * s.column_seconds(), 100.0);
    const auto at_burst = static_cast<size_t>(51.0 / s.column_seconds());
    EXPECT_GT(s.level_db(at_burst, 64), -10.0);  // the strongest moment of the column
    EXPECT_LT(s.level_db(at_burst, 64), 0.0);
    EXPECT_LT(s.level_db(at_burst / 2, 64), -200.0);  // silence elsewhere
}

TEST(Spectrogram, PictureHasHighFrequenciesAtTheTopAndLevelsAsBrightness) {
    spectrogram s;
    s.add(tone(3500, 0.5, 16384));  // band 112: row 127 - 112 = 15
    s.finish();
    const indexed_image image = s.picture();
    ASSERT_EQ(image.height, spectrogram::bands);
    ASSERT_EQ(image.width, 50);
    ASSERT_EQ(image.palette.size(), 3u * 256);
    const auto pixel = [&](int row, int column) {
        return image.pixels[static_cast<size_t>(row * image.width + column)];
    };
    EXPECT_GT(pixel(15, 25), 230);  // -6 dB, near the top of the scale
    EXPECT_LT(pixel(127 - 32, 25), 40);
    // Brightness grows with the index.
    const auto brightness = [&](size_t i) {
        return image.palette[3 * i] + image.palette[3 * i + 1] + image.palette[3 * i + 2];
    };
    for (size_t i = 16; i < 256; i += 16) {
        EXPECT_GT(brightness(i), brightness(i - 16)) << i;
    }
}

TEST(Spectrogram, NothingAddedGivesNoPicture) {
    spectrogram s;
    s.finish();
    EXPECT_EQ(s.columns(), 0u);
    EXPECT_EQ(s.picture().width, 0);
}

}  // namespace
}  // namespace kivo_decode
