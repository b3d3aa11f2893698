// Long stretches of what a line carries besides caller IDs, for counting false alerts and false
// caller IDs: voiced speech (harmonics of a moving pitch shaped by vowel formants, with unvoiced
// bursts and pauses), music (melodies and chords of the equal-tempered scale on instruments from
// nearly pure, flute-like tones to bright ones, with vibrato and percussion), DTMF keys of digits,
// * and # as people press them, and line noise. All from seeded generators, the same on every
// system.
#ifndef VORNAK_TESTKIT_PROGRAMME_SIGNALS_H
#define VORNAK_TESTKIT_PROGRAMME_SIGNALS_H

#include <cstdint>
#include <vector>

namespace test {

std::vector<int16_t> speech_programme(double seconds, unsigned seed);
std::vector<int16_t> music_programme(double seconds, unsigned seed);
std::vector<int16_t> keys_programme(double seconds, unsigned seed);
// White noise at a level that wanders from -60 to -20 dBm0, with bursts of clicks.
std::vector<int16_t> noise_programme(double seconds, unsigned seed);

}  // namespace test

#endif
