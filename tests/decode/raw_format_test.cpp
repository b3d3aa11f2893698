// sox's words for headerless input, with the meanings and defaults sox gives them (as sox 14.4
// takes them on its own command line).
#include "decode/raw_format.h"

#include <gtest/gtest.h>

#include <bit>

namespace vornak_decode {
namespace {

// Checks that a file type and the words given with it resolve to one complete sample format, and
// that the text forms of encodings, rates and type names are read as expected. words() builds the
// input for resolve_raw, which either returns a raw_format or throws a raw_error whose message is
// compared whole. The short constants keep the tables narrow, while the companded encodings are
// spelled out. The parsing tests further down call their functions directly and need nothing from
// resolve_raw.
constexpr auto s = sample_encoding::signed_integer;
constexpr auto u = sample_encoding::unsigned_integer;
constexpr auto f = sample_encoding::floating_point;
// The flag expected wherever no byte order is given, so the tables hold on hosts of either kind.
constexpr bool native_big = std::endian::native == std::endian::big;

// An empty optional means the word was not given, which differs from any value: a missing rate is
// an error for raw but becomes 8000 for ul. Rate, encoding and bits have no default here, so a
// call has to state them even when they are absent.
raw_words words(std::optional<double> rate, std::optional<sample_encoding> encoding,
                std::optional<int> bits, std::optional<int> channels = std::nullopt,
                std::optional<byte_order> order = std::nullopt) {
    raw_words w;
    w.rate = rate;
    w.encoding = encoding;
    w.bits = bits;
    w.channels = channels;
    w.order = order;
    return w;
}

TEST(RawFormat, TypesAndWordsGiveTheFormatSoxReads) {
    struct Case {
        std::string type;
        raw_words given;
        // In order: rate, encoding, bits, channels, and whether the samples are big-endian.
        raw_format expected;
    };
    // The number in a type name may count bytes or bits: s3 is 24 bits and f8 is 64, while u32 and
    // f32 are 32. Swapped means the opposite of the host's order, so a little-endian machine
    // expects true there. The uw case shows that words which agree with the type are accepted.
    const Case cases[] = {
        {"raw", words(8000, s, 16), {8000, s, 16, 1, native_big}},
        {"raw", words(44100, u, 24, 2, byte_order::big), {44100, u, 24, 2, true}},
        {"raw", words(8000, f, 64, 1, byte_order::little), {8000, f, 64, 1, false}},
        {"raw", words(8000, s, 16, 1, byte_order::swapped), {8000, s, 16, 1, !native_big}},
        // Companded samples have one size: sox needs no -b for them.
        {"raw",
         words(8000, sample_encoding::mu_law, std::nullopt),
         {8000, sample_encoding::mu_law, 8, 1, native_big}},
        {"raw",
         words(16000, sample_encoding::a_law, 8),
         {16000, sample_encoding::a_law, 8, 1, native_big}},
        // A named type fixes encoding and size and assumes 8000 Hz, mono.
        {"ul", {}, {8000, sample_encoding::mu_law, 8, 1, native_big}},
        {"al",
         words(16000, std::nullopt, std::nullopt),
         {16000, sample_encoding::a_law, 8, 1, native_big}},
        {"sw", {}, {8000, s, 16, 1, native_big}},
        {"uw", words(std::nullopt, u, 16, 3), {8000, u, 16, 3, native_big}},
        {"s8", {}, {8000, s, 8, 1, native_big}},  // sox's s8 is 8 bits, like s1
        {"u8", {}, {8000, u, 8, 1, native_big}},
        {"s3", {}, {8000, s, 24, 1, native_big}},
        {"u32", {}, {8000, u, 32, 1, native_big}},
        {"sl", {}, {8000, s, 32, 1, native_big}},
        {"f32",
         words(std::nullopt, std::nullopt, std::nullopt, 1, byte_order::big),
         {8000, f, 32, 1, true}},
        {"f8", {}, {8000, f, 64, 1, native_big}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(resolve_raw(c.given, c.type), c.expected);
    }
}

TEST(RawFormat, WhatCannotBeIsRefusedNamingTheWord) {
    struct Case {
        std::string type;
        raw_words given;
        std::string message;
    };
    // Either raw lacks a word it has no default for, or the words clash with each other or with
    // the type. The sizes offered depend on the encoding: 64 bits, fine for floating point, is
    // refused for integers.
    const Case cases[] = {
        {"raw", words(std::nullopt, s, 16),
         "-t raw needs the sample rate: -r RATE (8000, 44100, 44.1k)"},
        {"raw", words(8000, std::nullopt, 16),
         "-t raw needs the encoding: -e signed-integer, unsigned-integer, floating-point, "
         "mu-law or a-law"},
        {"raw", words(8000, s, std::nullopt),
         "-t raw -e signed-integer needs the sample size: -b 8, 16, 24 or 32"},
        {"raw", words(8000, f, std::nullopt),
         "-t raw -e floating-point needs the sample size: -b 32 or 64"},
        {"raw", words(8000, f, 16), "-e floating-point samples are 32 or 64 bits, not 16"},
        {"raw", words(8000, sample_encoding::mu_law, 16), "-e mu-law samples are 8 bits, not 16"},
        {"raw", words(8000, s, 12), "-e signed-integer samples are 8, 16, 24 or 32 bits, not 12"},
        {"raw", words(8000, u, 64), "-e unsigned-integer samples are 8, 16, 24 or 32 bits, not 64"},
        {"ul", words(std::nullopt, std::nullopt, 16),
         "-t ul has 8-bit samples: -b 16 contradicts it"},
        {"sw", words(std::nullopt, f, std::nullopt),
         "-t sw is signed-integer: -e floating-point contradicts it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            resolve_raw(c.given, c.type);
            // ADD_FAILURE does not leave the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const raw_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(RawFormat, EncodingNamesAndTheirBeginnings) {
    struct Case {
        const char* text;
        sample_encoding expected;
    };
    // A beginning is enough when it fits one encoding, and capitals do not matter: un already
    // settles on unsigned-integer.
    const Case cases[] = {
        {"signed-integer", s},
        {"signed", s},
        {"s", s},
        {"Unsigned", u},
        {"un", u},
        {"floating-point", f},
        {"float", f},
        {"f", f},
        {"mu-law", sample_encoding::mu_law},
        {"mu", sample_encoding::mu_law},
        {"u-law", sample_encoding::mu_law},
        {"a-law", sample_encoding::a_law},
        {"a", sample_encoding::a_law},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_encoding(c.text), c.expected);
    }
    // "u" begins both unsigned-integer and u-law; sox's spellings without the hyphen are not
    // its words either.
    for (const char* text : {"u", "ulaw", "alaw", "", "pcm"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parse_encoding(text), raw_error);
    }
    try {
        parse_encoding("ima-adpcm");
        ADD_FAILURE();
    } catch (const raw_error& e) {
        // Only a fragment is compared, so the rest of this message may change without breaking the
        // test.
        EXPECT_NE(std::string(e.what()).find("reads headerless"), std::string::npos);
    }
}

TEST(RawFormat, RatesInSoxsSpelling) {
    EXPECT_EQ(parse_rate("8000"), 8000.0);
    // The k multiplies by 1000, and the comparison is exact, so 44.1k may not leave a rounding
    // error behind.
    EXPECT_EQ(parse_rate("44.1k"), 44100.0);
    EXPECT_EQ(parse_rate("8k"), 8000.0);
    EXPECT_EQ(parse_rate("8000.5"), 8000.5);
    // A k must come last and directly after the number, which rules out 44k1 and 8 k. 999 is
    // refused although it is a plain number: it is too low.
    for (const char* text : {"44k1", "0", "-8000", "8 k", "", "k", "nan", "inf", "999", "1e9"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parse_rate(text), raw_error);
    }
}

TEST(RawFormat, TypesByName) {
    // The type is the extension in lower case. A name without one, - included, gives the empty
    // string, which is_raw_type turns down below.
    EXPECT_EQ(type_of_name("calls/Line1.SW"), "sw");
    EXPECT_EQ(type_of_name("a.raw"), "raw");
    EXPECT_EQ(type_of_name("noextension"), "");
    EXPECT_EQ(type_of_name("-"), "");
    EXPECT_TRUE(is_raw_type("raw") && is_raw_type("ul") && is_raw_type("f64"));
    EXPECT_FALSE(is_raw_type("wav") || is_raw_type("lu") || is_raw_type(""));
    EXPECT_TRUE(is_header_type("wav") && is_header_type("flac") && is_header_type("au"));
    // Byte order is named for 16-bit samples but not for 8-bit ones, since a single byte has no
    // order.
    EXPECT_EQ(describe({8000, u, 16, 1, true}), "16-bit unsigned PCM, big-endian");
    EXPECT_EQ(describe({8000, sample_encoding::mu_law, 8, 1, false}), "8-bit mu-law");
}

}  // namespace
}  // namespace vornak_decode
