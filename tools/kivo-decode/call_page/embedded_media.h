// The pictures and sounds of a call page, made into data: URIs so that the page needs nothing
// beside itself. libpng encodes the pictures, libsndfile the WAV clips, OpenSSL's base64 the URIs.
// The functions hold no state and may be called from any thread.
#ifndef KIVO_DECODE_CALL_PAGE_EMBEDDED_MEDIA_H
#define KIVO_DECODE_CALL_PAGE_EMBEDDED_MEDIA_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "call_page/spectrogram.h"

namespace kivo_decode {

// The PNG file of the picture; std::runtime_error if libpng refuses it (an empty picture).
std::vector<uint8_t> png_file(const indexed_image& image);

// A WAV file, 16-bit PCM mono at the given rate.
std::vector<uint8_t> wav_file(std::span<const int16_t> samples, int rate);

// "data:MIME;base64,..."
std::string data_uri(std::string_view mime, std::span<const uint8_t> bytes);

}  // namespace kivo_decode

#endif
