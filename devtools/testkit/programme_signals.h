// Long stretches of what a line carries besides caller IDs, for counting false alerts and false
// caller IDs: voiced speech (harmonics of a moving pitch shaped by vowel formants, with unvoiced
// bursts and pauses), music (melodies and chords of the equal-tempered scale on instruments from
// nearly pure, flute-like tones to bright ones, with vibrato and percussion), DTMF keys of digits,
// * and # as people press them, and line noise. All from seeded generators, the same on every
// system. The sounds the speech is made of serve other programmes too.
#ifndef VORNAK_TESTKIT_PROGRAMME_SIGNALS_H
#define VORNAK_TESTKIT_PROGRAMME_SIGNALS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "testkit/dtmf_signal.h"

namespace test {

std::vector<int16_t> speech_programme(double seconds, unsigned seed);
std::vector<int16_t> music_programme(double seconds, unsigned seed);
std::vector<int16_t> keys_programme(double seconds, unsigned seed);
// White noise at a level that wanders from -60 to -20 dBm0, with bursts of clicks.
std::vector<int16_t> noise_programme(double seconds, unsigned seed);

// The first three formants of eight vowels, in Hz.
using formants = std::array<double, 3>;
inline constexpr std::array<formants, 8> vowels = {{{730, 1090, 2440},
                                                    {270, 2290, 3010},
                                                    {530, 1840, 2480},
                                                    {570, 840, 2410},
                                                    {440, 1020, 2240},
                                                    {300, 870, 2240},
                                                    {660, 1720, 2410},
                                                    {490, 1350, 1690}}};

// Added to the audio from pos for len samples, cut at its end. A voiced syllable: the harmonics
// of f0 below 3800 Hz weighted by the vowel's formants, the pitch gliding by the fraction glide
// over the syllable, under a half-sine envelope. An unvoiced burst: differenced white noise.
void add_voiced(mix& audio, size_t pos, size_t len, double f0, double glide, const formants& vowel);
void add_unvoiced(mix& audio, size_t pos, size_t len, std::mt19937& rng);

// The RMS of the audio, 0 for none.
double rms_of(const mix& audio);

}  // namespace test

#endif
