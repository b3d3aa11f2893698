#include "decode/raw_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>

namespace vornak_decode {
namespace {

struct encoding_name {
    const char* name;
    sample_encoding encoding;
};

// In sox's order; "u-law" is sox's other name for mu-law.
constexpr std::array<encoding_name, 6> encoding_names{{
    {"signed-integer", sample_encoding::signed_integer},
    {"unsigned-integer", sample_encoding::unsigned_integer},
    {"floating-point", sample_encoding::floating_point},
    {"u-law", sample_encoding::mu_law},
    {"mu-law", sample_encoding::mu_law},
    {"a-law", sample_encoding::a_law},
}};

// Encodings sox knows that a headerless stream here cannot be: named so that the error says so.
constexpr std::array<const char*, 4> foreign_encodings{"ms-adpcm", "ima-adpcm", "oki-adpcm",
                                                       "gsm-full-rate"};

struct raw_type {
    const char* name;
    std::optional<sample_encoding> encoding;
    std::optional<int> bits;
    // The rate and channel count sox assumes for a named type (8000 Hz, mono); "raw" has none.
    bool assumes_rate;
};

constexpr auto s = sample_encoding::signed_integer;
constexpr auto u = sample_encoding::unsigned_integer;
constexpr auto f = sample_encoding::floating_point;

constexpr std::array<raw_type, 28> raw_types{{
    {"raw", std::nullopt, std::nullopt, false},
    {"ul", sample_encoding::mu_law, 8, true},
    {"al", sample_encoding::a_law, 8, true},
    {"sb", s, 8, true},
    {"ub", u, 8, true},
    {"sw", s, 16, true},
    {"uw", u, 16, true},
    {"sl", s, 32, true},
    {"s1", s, 8, true},
    {"s2", s, 16, true},
    {"s3", s, 24, true},
    {"s4", s, 32, true},
    {"u1", u, 8, true},
    {"u2", u, 16, true},
    {"u3", u, 24, true},
    {"u4", u, 32, true},
    {"s8", s, 8, true},
    {"u8", u, 8, true},
    {"s16", s, 16, true},
    {"u16", u, 16, true},
    {"s24", s, 24, true},
    {"u24", u, 24, true},
    {"s32", s, 32, true},
    {"u32", u, 32, true},
    {"f32", f, 32, true},
    {"f4", f, 32, true},
    {"f64", f, 64, true},
    {"f8", f, 64, true},
}};

constexpr std::array<const char*, 28> header_types{
    "wav",   "wavpcm", "rf64", "w64",    "flac", "au",  "snd",  "aiff", "aif",   "aifc",
    "aiffc", "caf",    "ogg",  "vorbis", "opus", "sph", "nist", "voc",  "ircam", "sf",
    "paf",   "avr",    "htk",  "xi",     "sds",  "sd2", "mat",  "wve"};

const raw_type* raw_type_of(std::string_view type) {
    for (const raw_type& t : raw_types) {
        if (type == t.name) {
            return &t;
        }
    }
    return nullptr;
}

const char* encoding_word(sample_encoding e) {
    switch (e) {
        case sample_encoding::signed_integer:
            return "signed-integer";
        case sample_encoding::unsigned_integer:
            return "unsigned-integer";
        case sample_encoding::floating_point:
            return "floating-point";
        case sample_encoding::mu_law:
            return "mu-law";
        case sample_encoding::a_law:
            break;
    }
    return "a-law";
}

// The sizes each encoding comes in, as sox's raw handler reads them.
bool size_fits(sample_encoding e, int bits) {
    switch (e) {
        case sample_encoding::signed_integer:
        case sample_encoding::unsigned_integer:
            return bits == 8 || bits == 16 || bits == 24 || bits == 32;
        case sample_encoding::floating_point:
            return bits == 32 || bits == 64;
        case sample_encoding::mu_law:
        case sample_encoding::a_law:
            break;
    }
    return bits == 8;
}

const char* sizes_of(sample_encoding e) {
    switch (e) {
        case sample_encoding::signed_integer:
        case sample_encoding::unsigned_integer:
            return "8, 16, 24 or 32 bits";
        case sample_encoding::floating_point:
            return "32 or 64 bits";
        case sample_encoding::mu_law:
        case sample_encoding::a_law:
            break;
    }
    return "8 bits";
}

}  // namespace

sample_encoding parse_encoding(std::string_view text) {
    std::string word(text);
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const encoding_name* found = nullptr;
    bool ambiguous = false;
    for (const encoding_name& e : encoding_names) {
        const std::string_view name = e.name;
        if (name == word) {
            return e.encoding;
        }
        if (!word.empty() && name.starts_with(word)) {
            ambiguous = ambiguous || (found != nullptr && found->encoding != e.encoding);
            found = &e;
        }
    }
    for (const char* foreign : foreign_encodings) {
        if (!word.empty() && std::string_view(foreign).starts_with(word) && found == nullptr) {
            throw raw_error("-e " + word + ": kivo-decode reads headerless " +
                            "signed-integer, unsigned-integer, floating-point, mu-law and a-law "
                            "samples only");
        }
    }
    if (found == nullptr || ambiguous) {
        throw raw_error(
            "-e needs one of signed-integer, unsigned-integer, floating-point, "
            "mu-law, a-law (or a beginning of one that names it alone), not '" +
            word + "'");
    }
    return found->encoding;
}

bool usable_rate(double rate) {
    // The tool works at 8000 Hz: below 1000 Hz nothing it looks for survives, and above
    // 768 kHz no recording is made.
    return std::isfinite(rate) && rate >= 1000 && rate <= 768000;
}

double parse_rate(std::string_view text) {
    std::string_view number = text;
    double scale = 1;
    if (number.ends_with('k') || number.ends_with('K')) {
        number.remove_suffix(1);
        scale = 1000;
    }
    double value = 0;
    const char* end = number.data() + number.size();
    const auto [ptr, error] = std::from_chars(number.data(), end, value);
    value *= scale;
    if (number.empty() || error != std::errc{} || ptr != end || !usable_rate(value)) {
        throw raw_error(
            "-r needs a sample rate from 1000 to 768000 Hz (8000, 44100, 44.1k), "
            "not '" +
            std::string(text) + "'");
    }
    return value;
}

bool is_raw_type(std::string_view type) {
    return raw_type_of(type) != nullptr;
}

bool is_header_type(std::string_view type) {
    return std::find(header_types.begin(), header_types.end(), type) != header_types.end();
}

std::vector<std::string> type_names() {
    std::vector<std::string> names(header_types.begin(), header_types.end());
    for (const raw_type& t : raw_types) {
        names.emplace_back(t.name);
    }
    return names;
}

std::string type_of_name(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    if (extension.size() < 2) {
        return {};
    }
    extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

raw_format resolve_raw(const raw_words& words, std::string_view type) {
    const raw_type* named = raw_type_of(type);
    if (named == nullptr) {
        throw raw_error("'" + std::string(type) + "' is not a headerless type");
    }
    const std::string t = "-t " + std::string(type);
    raw_format format;
    if (named->encoding && words.encoding && *words.encoding != *named->encoding) {
        throw raw_error(t + " is " + encoding_word(*named->encoding) + ": -e " +
                        encoding_word(*words.encoding) + " contradicts it");
    }
    if (named->bits && words.bits && *words.bits != *named->bits) {
        throw raw_error(t + " has " + std::to_string(*named->bits) + "-bit samples: -b " +
                        std::to_string(*words.bits) + " contradicts it");
    }
    const std::optional<sample_encoding> encoding =
        named->encoding ? named->encoding : words.encoding;
    if (!encoding) {
        throw raw_error(t +
                        " needs the encoding: -e signed-integer, unsigned-integer, "
                        "floating-point, mu-law or a-law");
    }
    format.encoding = *encoding;
    std::optional<int> bits = named->bits ? named->bits : words.bits;
    if (!bits &&
        (format.encoding == sample_encoding::mu_law || format.encoding == sample_encoding::a_law)) {
        bits = 8;  // sox's one size for companded samples
    }
    if (!bits) {
        throw raw_error(
            t + " -e " + encoding_word(format.encoding) + " needs the sample size: -b " +
            (format.encoding == sample_encoding::floating_point ? "32 or 64" : "8, 16, 24 or 32"));
    }
    if (!size_fits(format.encoding, *bits)) {
        throw raw_error(std::string("-e ") + encoding_word(format.encoding) + " samples are " +
                        sizes_of(format.encoding) + ", not " + std::to_string(*bits));
    }
    format.bits = *bits;
    if (words.rate) {
        format.rate = *words.rate;
    } else if (!named->assumes_rate) {
        throw raw_error(t + " needs the sample rate: -r RATE (8000, 44100, 44.1k)");
    }
    format.channels = words.channels.value_or(1);
    constexpr bool machine_big = std::endian::native == std::endian::big;
    switch (words.order.value_or(byte_order::native)) {
        case byte_order::native:
            format.big_endian = machine_big;
            break;
        case byte_order::little:
            format.big_endian = false;
            break;
        case byte_order::big:
            format.big_endian = true;
            break;
        case byte_order::swapped:
            format.big_endian = !machine_big;
            break;
    }
    return format;
}

std::string describe(const raw_format& format) {
    std::string text = std::to_string(format.bits) + "-bit ";
    switch (format.encoding) {
        case sample_encoding::signed_integer:
            text += "signed PCM";
            break;
        case sample_encoding::unsigned_integer:
            text += "unsigned PCM";
            break;
        case sample_encoding::floating_point:
            text += "float";
            break;
        case sample_encoding::mu_law:
            text += "mu-law";
            break;
        case sample_encoding::a_law:
            text += "A-law";
            break;
    }
    if (format.bits > 8) {
        text += format.big_endian ? ", big-endian" : ", little-endian";
    }
    return text;
}

}  // namespace vornak_decode
