// The call page's media as data: URIs: base64 as the standard gives it, and PNG and WAV files that
// their own libraries read back as they were made.
#include "call_page/embedded_media.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>

#include <fstream>
#include <string>
#include <vector>

#include "scratch.h"

namespace kivo_decode {
namespace {

// Lengths from 0 to 6 cover each remainder of a division by three: one byte left over ends in two
// equals signs, two bytes in one, and none in no padding. The single byte "f" is 01100110; its
// first six bits are 25, Z, and the last two, filled up with zeros, are 32, g, which gives "Zg==".
TEST(EmbeddedMedia, DataUriIsBase64OfTheBytes) {
    // The test vectors of RFC 4648.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, text] : cases) {
        const std::vector<uint8_t> in(bytes.begin(), bytes.end());
        EXPECT_EQ(data_uri("text/plain", in), "data:text/plain;base64," + text) << bytes;
    }
}

TEST(EmbeddedMedia, PngReadsBackAsThePicture) {
    indexed_image image;
    image.width = 3;
    image.height = 2;
    // Pixels are indexes into the palette, row by row: red, green, blue, then blue, green, red.
    // The mirrored second row would expose swapped rows or columns.
    image.pixels = {0, 1, 2, 2, 1, 0};
    image.palette = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    const std::vector<uint8_t> file = png_file(image);

    png_image read{};
    // libpng requires the version to be set before reading begins. The output format is set after
    // the header has been read and before PNG_IMAGE_SIZE, which depends on it: 3 x 2 pixels of 3
    // bytes are 18.
    read.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_memory(&read, file.data(), file.size()), 0);
    read.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(read));
    ASSERT_NE(png_image_finish_read(&read, nullptr, rgb.data(), 0, nullptr), 0);
    EXPECT_EQ(read.width, 3u);
    EXPECT_EQ(read.height, 2u);
    const std::vector<uint8_t> expected{255, 0, 0,   0, 255, 0, 0,   0, 255,
                                        0,   0, 255, 0, 255, 0, 255, 0, 0};
    EXPECT_EQ(rgb, expected);
}

TEST(EmbeddedMedia, EmptyPictureIsRefused) {
    EXPECT_THROW(png_file(indexed_image{}), std::runtime_error);
}

TEST(EmbeddedMedia, WavReadsBackAsTheSamples) {
    // Both ends of the 16-bit range and the values around zero would show clipping or a lost sign,
    // and 1234, whose two bytes differ, a wrong byte order.
    const std::vector<int16_t> samples{0, 1, -1, 32767, -32768, 1234};
    const std::vector<uint8_t> file = wav_file(samples, 8000);
    const test::scratch_dir dir;
    const std::string path = dir.path("clip.wav");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // libsndfile opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    SF_INFO info{};
    SNDFILE* in = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(info.samplerate, 8000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // The spare slot lets a file with too many samples show itself: the read would return 7, not
    // 6. It is removed again before the comparison.
    std::vector<int16_t> back(samples.size() + 1);
    EXPECT_EQ(sf_read_short(in, back.data(), static_cast<sf_count_t>(back.size())),
              static_cast<sf_count_t>(samples.size()));
    back.pop_back();
    EXPECT_EQ(back, samples);
    sf_close(in);
}

}  // namespace
}  // namespace kivo_decode
