// The line receiver on signals from our own generators, exact in frequency, level and timing:
// the alerting tones at and outside their limits, the call-waiting sequence with its
// acknowledgement, lead-ins with and without a channel seizure, Japan's character format, the
// retries, DTMF caller IDs and line events, and the receiver's own promises (pieces of any size,
// no memory taken per sample).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "cid/line_listener.h"
#include "testkit/fsk_signals.h"
#include "testkit/line_signals.h"

// Every allocation of the program, counted while counting is on (the line receiver's shared
// library reaches these where the system lets a program replace them, as on Linux).
namespace {
// Constant-initialised, so they are ready even for allocations made before main. Atomic because
// other threads may allocate at the same time; relaxed order is enough, as no other data hang on
// the count.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

// Common path of the replaced operators new. The request is counted before malloc is tried, so one
// that fails counts too. A size of 0 becomes 1 because malloc(0) may return null, while operator
// new has to return a distinct pointer.
void* counted(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
// Memory from counted comes from malloc, so each replaced operator delete has to end in free.
void released(void* p) noexcept {
    std::free(p);
}
}  // namespace

// Replaces the global operator for the whole test program, not just for this file. The plain,
// array, nothrow and sized forms are replaced together, so that memory taken by one of them is
// released by its match.
void* operator new(std::size_t size) {
    return counted(size);
}
void* operator new[](std::size_t size) {
    return counted(size);
}
// counted reports failure by throwing, and an exception leaving a noexcept function would end the
// program. It is caught here and becomes the null pointer that callers of this form test for.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    released(p);
}
void operator delete[](void* p) noexcept {
    released(p);
}
// The sized forms need no size, since free finds it by itself, but compilers may call them in
// place of the plain ones.
void operator delete(void* p, std::size_t) noexcept {
    released(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    released(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    released(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    released(p);
}

namespace {

using namespace vornak_cid;
using cid_test::all_of;
using cid_test::kinds;
using cid_test::listen;
using cid_test::timed_event;

// Samples in a millisecond at 8000 samples a second, so c.ms * ms turns a case's duration into
// samples: 80 ms is 640.
constexpr size_t ms = 8;

// One fixed message, so that what goes onto the line and what is expected back come from the same
// place.
std::vector<uint8_t> mdmf() {
    return test::mdmf_message("03140926", "2015550123", "JORDAN EXAMPLE");
}

// The tones of the chosen modem at a level of our own. Anything but bell202 gets the V.23 plan.
test::fsk_tone_plan plan_for(fsk_modem modem, double dbm0 = -20) {
    test::fsk_tone_plan p = test::tone_plan(
        modem == fsk_modem::bell202 ? test::cid_standard::bell202 : test::cid_standard::v23);
    p.level_dbm0 = dbm0;
    return p;
}

// Puts one alert between silences and expects either no alert at all or exactly one with the right
// kind, place, length and levels. The cases come in pairs around the limits: duration, frequency,
// level and twist, the difference in level between the two tones.
TEST(LineReceiverSignals, AlertsAtAndOutsideTheirLimits) {
    struct Case {
        const char* name;
        double ms;
        double low_dbm0;   // 2130 Hz, or the tone for SAS
        double high_dbm0;  // 2750 Hz; for SAS a second tone at 350 Hz when above -100
        // A fraction of the nominal frequency: 0.011 is 1.1 % high. For the dual tone it is handed
        // to the builder, for SAS it multiplies the frequency.
        double offset;
        bool sas;
        bool taken;
    };
    const Case cases[] = {
        {"CAS, 80 ms", 80, -20, -20, 0, false, true},
        {"DT-AS, 100 ms", 100, -20, -20, 0, false, true},
        {"tone alert, 110 ms", 110, -20, -20, 0, false, true},
        {"60 ms: too short", 60, -20, -20, 0, false, false},
        {"130 ms: too long", 130, -20, -20, 0, false, false},
        {"1.1 % high", 80, -20, -20, 0.011, false, true},
        {"1.1 % low", 80, -20, -20, -0.011, false, true},
        {"3 % high", 80, -20, -20, 0.03, false, false},
        {"-40 dBm0", 80, -40, -40, 0, false, true},
        {"-50 dBm0", 80, -50, -50, 0, false, false},
        {"twist 6 dB", 80, -14, -20, 0, false, true},
        {"twist 10 dB", 80, -20, -10, 0, false, false},
        {"SAS, 300 ms", 300, -20, -200, 0, true, true},
        {"SAS 1 % high", 300, -20, -200, 0.01, true, true},
        {"SAS at -40 dBm0", 300, -40, -200, 0, true, true},
        {"SAS, 60 ms: too short", 60, -20, -200, 0, true, false},
        {"SAS, 1.5 s: too long", 1500, -20, -200, 0, true, false},
        {"dial tone, 350 + 440 Hz", 300, -20, -20, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::line_builder b;
        b.silence(100 + 3.3);  // off the blocks' grid
        // Taken after the leading silence and before the tone, so it is the sample at which the
        // alert should be reported to begin.
        const size_t start = b.now();
        if (c.sas) {
            b.tone(test::sas_hz * (1 + c.offset), c.ms, c.low_dbm0);
            // The dial tone is the one SAS case with a real second level; the others have -200,
            // which means no second tone. The builder lays signals end to end, so the 350 Hz tone
            // is made separately behind the same silence and then added sample by sample. This
            // branch does its own check and goes on to the next case.
            if (c.high_dbm0 > -100) {
                test::line_builder other;
                other.silence(100 + 3.3).tone(350, c.ms, c.high_dbm0).silence(200);
                const std::vector<int16_t> second = other.pcm();
                b.silence(200);
                std::vector<int16_t> both = b.pcm();
                for (size_t i = 0; i < both.size() && i < second.size(); ++i) {
                    // Each tone is at -20 dBm0, far enough below full scale for their sum to fit
                    // in 16 bits.
                    both[i] = static_cast<int16_t>(both[i] + second[i]);
                }
                EXPECT_TRUE(all_of<alert_signal>(listen(both)).empty());
                continue;
            }
        } else {
            b.dual_tone(c.ms, c.low_dbm0, c.high_dbm0, c.offset);
        }
        b.silence(200);
        const std::vector<line_result> results = listen(b.pcm());
        const auto alerts = all_of<alert_signal>(results);
        if (!c.taken) {
            EXPECT_TRUE(alerts.empty());
            continue;
        }
        ASSERT_EQ(alerts.size(), 1u);
        const alert_signal& a = alerts[0];
        EXPECT_EQ(a.kind, c.sas ? alert_kind::subscriber_alerting : alert_kind::dual_tone);
        // 3 ms is 24 samples, so 80 ms may be measured as anything from 616 to 664.
        EXPECT_NEAR(static_cast<double>(a.duration), c.ms * ms, 3 * ms);
        EXPECT_NEAR(static_cast<double>(results[0].first_sample), static_cast<double>(start),
                    3 * ms);
        // Exact, unlike the checks around it: the result's range and the alert's duration must
        // describe the same span.
        EXPECT_EQ(results[0].last_sample - results[0].first_sample, a.duration);
        ASSERT_EQ(a.tone_count, c.sas ? 1 : 2);
        EXPECT_EQ(a.tones[0].hz, c.sas ? 440 : 2130);
        EXPECT_NEAR(a.tones[0].dbm0, c.low_dbm0, 1.0);
        if (!c.sas) {
            EXPECT_EQ(a.tones[1].hz, 2750);
            EXPECT_NEAR(a.tones[1].dbm0, c.high_dbm0, 1.0);
        }
    }
}

// The type 2 caller ID of call waiting, off hook: SAS, CAS, the terminal's key, then FSK with
// marks alone. TIA-777's timing: CAS 75-85 ms, the key within 100 ms of it for 55-65 ms, the FSK
// within 500 ms of the key.
TEST(LineReceiverSignals, CallWaitingSequenceWithItsAcknowledgement) {
    struct Case {
        fsk_modem modem;
        char key;
        double key_delay_ms;
        bool off_hook;
        // The complete list of results in order, so a result too many fails the case just as a
        // missing one does.
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {fsk_modem::bell202,
         'D',
         50,
         true,
         {"alert subscriber_alerting", "alert dual_tone", "ack D", "fsk ok"}},
        {fsk_modem::v23,
         'A',
         20,
         true,
         {"alert subscriber_alerting", "alert dual_tone", "ack A", "fsk ok"}},
        // Too late for an answer to the CAS: a key like any other (and off hook, no caller ID).
        {fsk_modem::bell202,
         'D',
         300,
         true,
         {"alert subscriber_alerting", "alert dual_tone", "fsk ok"}},
        // On hook there is no acknowledgement; D opens a DTMF caller ID, whose next key does
        // not come in time.
        {fsk_modem::bell202,
         'D',
         50,
         false,
         {"alert subscriber_alerting", "alert dual_tone", "dtmf incomplete", "fsk ok"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name_of(c.modem)) + ", " + c.key + " after " +
                     std::to_string(c.key_delay_ms) + " ms" + (c.off_hook ? "" : ", on hook"));
        test::line_builder b;
        b.silence(50).tone(test::sas_hz, 300, -16).silence(40);
        // The key's delay counts from the end of the dual tone, as it does in the
        // acknowledgement's own delay field.
        b.dual_tone(80, -22, -20).silence(c.key_delay_ms).key(c.key, 60, -8).silence(150);
        const size_t fsk_start = b.now();
        // No seizure bits and 70 marks, the lead-in of a caller ID sent during a call.
        b.fsk(plan_for(c.modem, -18), test::caller_id_bits(mdmf(), 0, 70));
        b.silence(400);
        std::vector<timed_event> events;
        // Code 5 is off hook. At sample 0 it reaches the receiver before any audio, so the hook
        // state holds for the whole sequence.
        if (c.off_hook) {
            events.push_back({0, 5});
        }
        const std::vector<line_result> results = listen(b.pcm(), events);
        EXPECT_EQ(kinds(results), c.found);
        for (const alert_signal& a : all_of<alert_signal>(results)) {
            EXPECT_EQ(a.off_hook, c.off_hook);
        }
        const auto acks = all_of<acknowledgement>(results);
        // Leaving out the checks when there is no acknowledgement hides nothing, as the list of
        // kinds above already says whether one is due.
        if (!acks.empty()) {
            // The key's edges are found less sharply than those of the alerts: 13 ms is 104
            // samples, so a delay of 50 ms may read 296 to 504.
            EXPECT_NEAR(static_cast<double>(acks[0].delay), c.key_delay_ms * ms, 13 * ms);
            EXPECT_NEAR(static_cast<double>(acks[0].duration), 60 * ms, 13 * ms);
        }
        const auto messages = all_of<line_fsk_message>(results);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].message.bytes, mdmf());
        EXPECT_EQ(messages[0].reception.modem, c.modem);
        EXPECT_FALSE(messages[0].reception.seizure);
        EXPECT_EQ(messages[0].reception.off_hook, c.off_hook);
        // The message is not the first result here, so it is looked for by type. Its start has to
        // lie within 10 samples, 1.25 ms, of the first mark.
        for (const line_result& r : results) {
            if (std::holds_alternative<line_fsk_message>(r.what)) {
                EXPECT_NEAR(static_cast<double>(r.first_sample), static_cast<double>(fsk_start),
                            10);
            }
        }
    }
}

// Eighteen lead-ins: both modems, three lengths of seizure and three of marks. The message must
// come out whole from the shortest, 40 marks with nothing before them, and its start must be the
// start of the signal, seizure included.
TEST(LineReceiverSignals, LeadInsWithAndWithoutSeizure) {
    for (const fsk_modem modem : {fsk_modem::bell202, fsk_modem::v23}) {
        for (const int seizure : {0, 40, 300}) {
            for (const int marks : {40, 55, 180}) {
                SCOPED_TRACE(std::string(name_of(modem)) + ", " + std::to_string(seizure) +
                             " bits of seizure, " + std::to_string(marks) + " marks");
                test::line_builder b;
                b.silence(101.7);
                const size_t start = b.now();
                b.fsk(plan_for(modem), test::caller_id_bits(mdmf(), seizure, marks)).silence(300);
                const auto results = listen(b.pcm());
                const auto messages = all_of<line_fsk_message>(results);
                ASSERT_EQ(messages.size(), 1u);
                EXPECT_EQ(messages[0].message.bytes, mdmf());
                EXPECT_EQ(messages[0].reception.modem, modem);
                // 40 bits of seizure are already enough for it to be reported; without any, the
                // flag must stay off.
                EXPECT_EQ(messages[0].reception.seizure, seizure >= 40);
                EXPECT_NEAR(static_cast<double>(results[0].first_sample),
                            static_cast<double>(start), 10);
            }
        }
    }
}

// Japan's frame (from spandsp's transmitter, see japanese_message_test) on our own V.23
// modulator, and an SDMF message, with one to four stop bits.
TEST(LineReceiverSignals, CharacterFormatsAndStopBits) {
    // The bytes carry their parity in the eighth bit, 0xb1 being '1' (0x31) with it set, so they
    // can be sent like any other eight-bit characters. The receiver has to recognise the format
    // from the bits.
    const std::vector<uint8_t> japan{0x90, 0x81, 0x87, 0x90, 0x82, 0xc0, 0x12, 0x82, 0x0a, 0x30,
                                     0x33, 0xb1, 0xb2, 0x33, 0xb4, 0x35, 0x36, 0xb7, 0xb8, 0x09,
                                     0x84, 0x30, 0x33, 0xb1, 0x30, 0x90, 0x03, 0x98, 0x43};
    const std::vector<uint8_t> sdmf = test::sdmf_message("03140926", "5550123");
    for (const int stops : {1, 2, 4}) {
        SCOPED_TRACE(std::to_string(stops) + " stop bits");
        test::line_builder b;
        // Both messages are on one line and go through one receiver, which therefore has to change
        // modem and character format between them.
        b.silence(100).fsk(plan_for(fsk_modem::v23), test::uart_bits(japan, 0, 75, stops));
        b.silence(300).fsk(plan_for(fsk_modem::bell202), test::uart_bits(sdmf, 0, 80, stops));
        b.silence(300);
        const auto results = listen(b.pcm());
        const auto jp = all_of<line_japanese_message>(results);
        ASSERT_EQ(jp.size(), 1u);
        EXPECT_EQ(jp[0].message.outcome, verdict::ok);
        // The bytes are kept as sent, parity bits and doubled characters included, while the
        // decoded values are in the fields.
        EXPECT_EQ(jp[0].message.bytes, japan);
        EXPECT_EQ(jp[0].reception.format, character_format::seven_data_bits_even_parity);
        EXPECT_EQ(jp[0].reception.stop_bits, stops);
        EXPECT_EQ(jp[0].message.fields.size(), 2u);
        const auto fsk = all_of<line_fsk_message>(results);
        ASSERT_EQ(fsk.size(), 1u);
        EXPECT_EQ(fsk[0].message.outcome, verdict::ok);
        EXPECT_EQ(fsk[0].reception.format, character_format::eight_data_bits);
        EXPECT_EQ(fsk[0].reception.stop_bits, stops);
    }
}

// One data bit of the message made doubtful (mark and space at once, the wrong one a little
// stronger) or plainly wrong (the other tone): the first is put right by the retries, the second
// cannot be, and the message comes out as received.
TEST(LineReceiverSignals, RetriesTurnOverTheDoubtfulBitOnly) {
    const std::vector<uint8_t> message = test::sdmf_message("03140926", "5550123");
    std::vector<uint8_t> bits = test::caller_id_bits(message, 0, 80);
    // The third bit of the sixth byte (a 1 in '4'): 80 marks, then 10 bits a byte.
    const size_t bit = 80 + 5 * 10 + 1 + 2;
    // Guards the sum above: if the layout of the bits changed, the test would otherwise spoil some
    // other bit.
    ASSERT_EQ(bits[bit], 1);
    const test::fsk_tone_plan plan = plan_for(fsk_modem::bell202);
    const std::vector<int16_t> clean = test::fsk_signal(plan, bits);
    std::vector<uint8_t> flipped_bits = bits;
    flipped_bits[bit] = 0;
    // The same message with the other tone in that one bit. Only the samples inside the bit are
    // taken from it.
    const std::vector<int16_t> flipped = test::fsk_signal(plan, flipped_bits);
    // At 1200 bits a second a bit lasts 6.67 samples. Bit 133 runs from 886.67 to 893.33, so the
    // samples wholly inside it are 887 to 893.
    const auto first = static_cast<size_t>(static_cast<double>(bit) * 8000 / 1200) + 1;
    const auto last = static_cast<size_t>(static_cast<double>(bit + 1) * 8000 / 1200);
    struct Case {
        const char* name;
        double wrong_share;  // of the bit's audio from the wrong tone
        verdict outcome;
        uint32_t corrected;
    };
    const Case cases[] = {
        {"doubtful", 0.56, verdict::ok, 1},
        {"plainly wrong", 1.0, verdict::bad_checksum, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> burst = clean;
        for (size_t i = first; i <= last; ++i) {
            // At 0.56 the bit holds 44 % of the right tone and 56 % of the wrong one: it is read
            // wrongly, but by a small margin. At 1.0 nothing of the right tone is left.
            burst[i] =
                static_cast<int16_t>((1 - c.wrong_share) * clean[i] + c.wrong_share * flipped[i]);
        }
        const auto messages = all_of<line_fsk_message>(listen(test::between_silences(burst)));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].message.outcome, c.outcome);
        EXPECT_EQ(messages[0].reception.corrected_bits, c.corrected);
        if (c.outcome == verdict::ok) {
            EXPECT_EQ(messages[0].message.bytes, message);
            EXPECT_GE(messages[0].reception.retries, 1u);
        } else {
            // 0x34 with bit 2 cleared is 0x30, so the '4' arrives as '0'. The message is handed
            // over with that byte unchanged and its bad checksum, not with a guess at another bit.
            std::vector<uint8_t> wrong = message;
            wrong[5] ^= 0x04;
            EXPECT_EQ(messages[0].message.bytes, wrong);
        }
    }
}

// The audio is pure silence, so the pulse can come from the line events alone. Code 4 starts the
// ringing and code 7 ends it. Ringing of 200 and 250 ms is a pulse; 100 ms is too short and 1000
// ms is ordinary ringing.
TEST(LineReceiverSignals, RingPulseFromTheLineEvents) {
    const std::vector<int16_t> quiet(3 * 8000);
    struct Case {
        size_t ring_ms;
        bool pulse;
    };
    for (const Case c : {Case{250, true}, Case{200, true}, Case{100, false}, Case{1000, false}}) {
        SCOPED_TRACE(std::to_string(c.ring_ms) + " ms of ringing");
        const timed_event events[] = {{800, 4}, {800 + c.ring_ms * ms, 7}};
        const std::vector<line_result> results = listen(quiet, events);
        const auto alerts = all_of<alert_signal>(results);
        if (!c.pulse) {
            EXPECT_TRUE(alerts.empty());
            continue;
        }
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].kind, alert_kind::ring_pulse);
        // Exact to the sample, because listen splits the audio at the events: 250 ms is 2000
        // samples, from 800 to 2800.
        EXPECT_EQ(alerts[0].duration, static_cast<int64_t>(c.ring_ms * ms));
        EXPECT_EQ(alerts[0].tone_count, 0);
        EXPECT_EQ(results[0].first_sample, 800);
    }
}

// A number ended by # could just as well be someone dialling, so it counts as a caller ID only
// when ringing follows soon and none came before. The same audio is used for all cases and the
// events alone decide.
TEST(LineReceiverSignals, NumberThenHashOnlyBeforeTheFirstRing) {
    test::line_builder b;
    b.silence(500);
    for (const char k : std::string("31201234567#")) {
        b.key(k, 70, -12).silence(70);
    }
    const size_t keys_end = b.now();
    // Longer than the latest event, 3.5 s after the keys, so that each event falls inside the
    // audio.
    b.silence(4000);
    const std::vector<int16_t> line = b.pcm();
    struct Case {
        const char* name;
        std::vector<timed_event> events;
        bool taken;
    };
    // In the fourth case the first ringing is over by 100 ms, before the first key at 500 ms, and
    // still rules the number out. In the last, being off hook does so although the ringing comes
    // in time.
    const Case cases[] = {
        {"ringing 300 ms after", {{keys_end + 300 * ms, 4}}, true},
        {"no ringing", {}, false},
        {"ringing 3.5 s after", {{keys_end + 3500 * ms, 4}}, false},
        {"ringing just before", {{0, 4}, {100 * ms, 7}, {keys_end + 300 * ms, 4}}, false},
        {"off hook", {{0, 5}, {keys_end + 300 * ms, 4}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ids = all_of<line_dtmf_message>(listen(line, c.events));
        if (!c.taken) {
            EXPECT_TRUE(ids.empty());
            continue;
        }
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_EQ(ids[0].form, dtmf_form::number_then_hash);
        // The keys are kept as pressed, with the #, while the number field leaves it out.
        EXPECT_EQ(ids[0].message.keys, "31201234567#");
        EXPECT_EQ(ids[0].message.outcome, verdict::ok);
        ASSERT_EQ(ids[0].message.fields.size(), 1u);
        EXPECT_EQ(ids[0].message.fields[0].kind, field_kind::number);
        EXPECT_EQ(ids[0].message.fields[0].text, "31201234567");
    }
}

// An alert, an FSK call and a DTMF caller ID, handed over in pieces of every size: the same
// results, to the sample.
TEST(LineReceiverSignals, PiecesOfAnySizeGiveTheSameResults) {
    test::line_builder b;
    b.silence(77).dual_tone(100).silence(300);
    b.fsk(plan_for(fsk_modem::v23), test::caller_id_bits(mdmf(), 300, 180)).silence(500);
    for (const char k : std::string("A0123456789C")) {
        b.key(k, 60).silence(60);
    }
    b.silence(300);
    const std::vector<int16_t> line = b.pcm();
    // The reference is the whole line handed over at once. Checking its kinds first makes sure
    // that the comparisons below are not between empty lists.
    const auto reference = listen(line, {}, line.size());
    ASSERT_EQ(kinds(reference), (std::vector<std::string>{"alert dual_tone", "fsk ok", "dtmf ok"}));
    for (const size_t piece : {1, 7, 101, 160, 4096}) {
        SCOPED_TRACE(std::to_string(piece) + " samples at a time");
        const auto results = listen(line, {}, piece);
        // Stops the test when the lists differ, so the index into reference below stays in range.
        ASSERT_EQ(kinds(results), kinds(reference));
        for (size_t i = 0; i < results.size(); ++i) {
            // The sample numbers must be equal, with no tolerance: a receiver that timed things by
            // the piece it was given would fail here.
            EXPECT_EQ(results[i].first_sample, reference[i].first_sample);
            EXPECT_EQ(results[i].last_sample, reference[i].last_sample);
        }
    }
}

// After start-up, samples cost no memory: only a result takes some.
TEST(LineReceiverSignals, NoAllocationPerSample) {
    // Tones, a scrap of FSK and noise over all of it keep the detectors busy without amounting to
    // a result, since a result may take memory.
    test::line_builder b;
    b.silence(200).tone(1000, 300, -10).silence(100).tone(1250, 500, -20);
    const std::vector<uint8_t> noise_bytes{0x55, 0x12, 0x34};
    b.fsk(plan_for(fsk_modem::bell202), test::caller_id_bits(noise_bytes, 0, 20));
    b.noise_over_all(-30, 7);
    const std::vector<int16_t> line = b.pcm();
    line_receiver r;
    r.samples(line);  // the first pass, in case anything is taken on first use
    // Counting covers just this loop. The line was built beforehand, and cutting a span into
    // pieces takes no memory, so whatever is counted comes from the receiver.
    counting = true;
    for (size_t at = 0; at < line.size(); at += 160) {
        r.samples(std::span(line).subspan(at, std::min<size_t>(160, line.size() - at)));
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    // Confirms that nothing was found in either pass, so the count of zero speaks for plain
    // samples and not for a result stored on the way.
    EXPECT_EQ(r.waiting(), 0u);
}

// The emptied receiver must take calls without effect: 800 samples leave its clock at 0 and
// nothing comes out. The one moved to starts from 0 and counts its own 800, untouched by what was
// given to the other.
TEST(LineReceiverSignals, MovedFromReceiverIsInert) {
    line_receiver a;
    line_receiver b = std::move(a);
    const std::vector<int16_t> quiet(800);
    a.samples(quiet);  // NOLINT(bugprone-use-after-move): the promise under test
    a.line_event(4);
    a.finish();
    EXPECT_EQ(a.now(), 0);
    EXPECT_FALSE(a.next().has_value());
    b.samples(quiet);
    EXPECT_EQ(b.now(), 800);
}

}  // namespace
