/*
 * Turns pictures and audio samples into file bytes in memory, and such bytes into base64 text.
 * png_file asks libpng for the size before it writes; wav_file gives libsndfile five callbacks
 * that treat a growing byte vector as a file. Encoder failures are thrown as std::runtime_error,
 * and data_uri takes the bytes of either format.
 */
#include "call_page/embedded_media.h"

#include <openssl/evp.h>
#include <png.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kivo_decode {
namespace {

// libsndfile writes the WAV file into memory through these.
struct memory_file {
    std::vector<uint8_t> bytes;
    sf_count_t position = 0;
};

sf_count_t memory_length(void* user) {
    return static_cast<sf_count_t>(static_cast<memory_file*>(user)->bytes.size());
}

// A target before the start becomes 0, while one past the end is kept: the next write then fills
// the gap with zeros.
sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<memory_file*>(user);
    const sf_count_t base = whence == SEEK_CUR   ? f->position
                            : whence == SEEK_END ? static_cast<sf_count_t>(f->bytes.size())
                                                 : 0;
    f->position = std::max<sf_count_t>(0, base + offset);
    return f->position;
}

sf_count_t memory_read(void* out, sf_count_t count, void* user) {
    auto* f = static_cast<memory_file*>(user);
    const auto size = static_cast<sf_count_t>(f->bytes.size());
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - f->position));
    std::memcpy(out, f->bytes.data() + f->position, static_cast<size_t>(n));
    f->position += n;
    return n;
}

sf_count_t memory_write(const void* in, sf_count_t count, void* user) {
    auto* f = static_cast<memory_file*>(user);
    const auto end = static_cast<size_t>(f->position + count);
    // Grows only when the write passes the end: libsndfile goes back to rewrite the header, and
    // those bytes must replace the old ones without changing the length.
    if (end > f->bytes.size()) {
        f->bytes.resize(end);
    }
    std::memcpy(f->bytes.data() + f->position, in, static_cast<size_t>(count));
    f->position += count;
    return count;
}

sf_count_t memory_tell(void* user) {
    return static_cast<memory_file*>(user)->position;
}

}  // namespace

std::vector<uint8_t> png_file(const indexed_image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB_COLORMAP;
    // Three palette bytes make one entry, so 768 bytes give 256 colours.
    png.colormap_entries = static_cast<png_uint_32>(image.palette.size() / 3);
    // libpng gets a bare pointer to the pixels and cannot know their count, so a buffer that does
    // not match width * height has to be refused here.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() !=
            static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
        throw std::runtime_error("no picture to encode");
    }
    png_alloc_size_t size = 0;
    // The first call measures, the second writes.
    if (png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0,
                                  image.palette.data()) == 0) {
        const std::string message = png.message;
        png_image_free(&png);
        throw std::runtime_error("libpng: " + message);
    }
    std::vector<uint8_t> bytes(size);
    if (png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0,
                                  image.palette.data()) == 0) {
        const std::string message = png.message;
        png_image_free(&png);
        throw std::runtime_error("libpng: " + message);
    }
    // The second call leaves the length it wrote in size, and the vector is cut to that.
    bytes.resize(size);
    return bytes;
}

std::vector<uint8_t> wav_file(std::span<const int16_t> samples, int rate) {
    memory_file file;
    SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* wav = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (wav == nullptr) {
        throw std::runtime_error(std::string("libsndfile: ") + sf_strerror(nullptr));
    }
    const auto n = static_cast<sf_count_t>(samples.size());
    // The result is kept until after sf_close, so the handle is released on the failing path as
    // well.
    const bool written = sf_write_short(wav, samples.data(), n) == n;
    sf_close(wav);  // writes the final sizes into the header
    if (!written) {
        throw std::runtime_error("libsndfile could not write the clip");
    }
    return std::move(file.bytes);
}

std::string data_uri(std::string_view mime, std::span<const uint8_t> bytes) {
    std::string uri = "data:";
    uri += mime;
    uri += ";base64,";
    // For 4 bytes the size below is (4 + 2) / 3 = 2 groups, so 8 characters and the NUL.
    const size_t head = uri.size();
    // Four characters for every three bytes begun, and the terminating NUL EVP_EncodeBlock
    // writes.
    uri.resize(head + 4 * ((bytes.size() + 2) / 3) + 1);
    size_t written = 0;
    // EVP_EncodeBlock takes an int length: encode in pieces of whole three-byte groups.
    constexpr size_t piece = 3 * (1 << 20);
    for (size_t at = 0; at < bytes.size(); at += piece) {
        const size_t n = std::min(piece, bytes.size() - at);
        // Whole groups need no padding, so the pieces join into one base64 text. Each piece begins
        // on the NUL of the one before and overwrites it.
        written += static_cast<size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(uri.data() + head + written),
                            bytes.data() + at, static_cast<int>(n)));
    }
    uri.resize(head + written);
    return uri;
}

}  // namespace kivo_decode
