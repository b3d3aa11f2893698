// Headerless audio described in sox's words: -t TYPE, -r RATE, -e ENCODING, -b BITS,
// -c CHANNELS and -L, -B or -x for the byte order, with sox's meanings. A raw type (-t sw, or a
// file named x.sw) fixes what its name says and the words fill in the rest; what stays open and
// has no default (the rate of -t raw, its encoding and size) is an error, as is a combination
// that cannot be (8-bit floats, 16-bit mu-law). Errors are raw_error, one line naming the word.
#ifndef VORNAK_DECODE_RAW_FORMAT_H
#define VORNAK_DECODE_RAW_FORMAT_H

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vornak_decode {

enum class sample_encoding { signed_integer, unsigned_integer, floating_point, mu_law, a_law };

// native is sox's default: the byte order of the machine; swapped (-x) is the other one.
enum class byte_order { native, little, big, swapped };

struct raw_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the command line said about headerless input; what it did not say stays empty.
struct raw_words {
    std::string type;  // -t, in lower case; empty when not given
    std::optional<double> rate;
    std::optional<sample_encoding> encoding;
    std::optional<int> bits;
    std::optional<int> channels;
    std::optional<byte_order> order;

    // Any word that describes the samples (all but -t).
    bool describe_samples() const { return rate || encoding || bits || channels || order; }
};

struct raw_format {
    double rate = 8000;
    sample_encoding encoding = sample_encoding::signed_integer;
    int bits = 16;
    int channels = 1;
    bool big_endian = false;

    bool operator==(const raw_format&) const = default;
};

// "signed-integer" or any unique beginning of an encoding name ("signed", "mu", "a"), as sox
// takes them.
sample_encoding parse_encoding(std::string_view text);
// "8000", "44100", "44.1k", "8000.5": a positive number of samples per second.
double parse_rate(std::string_view text);
// Whether audio at this rate can be decoded: from 1000 to 768000 samples per second.
bool usable_rate(double rate);

// "raw", "sw", "ul", "f32", ...: a type whose files have no header.
bool is_raw_type(std::string_view type);
// "wav", "flac", "au", ...: a type whose files say what they hold; libsndfile reads them.
bool is_header_type(std::string_view type);
// Every type that is_raw_type or is_header_type knows.
std::vector<std::string> type_names();
// The type a file's name gives it, as sox reads names: "sw" for "call.SW"; empty for none.
std::string type_of_name(const std::string& path);

// The format of headerless input of the given raw type as the words complete it.
raw_format resolve_raw(const raw_words& words, std::string_view type);

// "16-bit signed PCM", "8-bit mu-law", "64-bit float", with ", big-endian" where it matters.
std::string describe(const raw_format& format);

}  // namespace vornak_decode

#endif
