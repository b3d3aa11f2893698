// The recordings that the decoding tests and the sample rest on, checked with spandsp's own
// receivers: call-synth puts on the line what it was asked to.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spandsp.h>

#include <fstream>
#include <sstream>

#include "scratch.h"
#include "testkit/scratch_folder.h"
#include "vornak_cid.h"

namespace kivo_decode {
namespace {

using test::run_program;
using test::scratch_dir;

// What the two receivers got from one recording. If the file cannot be opened the defaults stay, a
// rate of 0 and nothing received, so the caller's checks fail as well.
struct received {
    std::vector<std::vector<uint8_t>> messages;
    std::string keys;
    int rate = 0;
};

// Runs the caller-ID and key receivers side by side over one reading of the file. The caller-ID
// receiver is set up for one standard alone, so it must be the one the recording was made in.
received receive(const std::string& path, int standard) {
    received out;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr);
    if (file == nullptr) {
        return out;
    }
    out.rate = info.samplerate;
    // spandsp takes plain function pointers, so these lambdas capture nothing and reach the result
    // through the user pointer, which is the address of out.
    const auto on_message = [](void* user, const uint8_t* msg, int len) {
        static_cast<received*>(user)->messages.emplace_back(msg, msg + len);
    };
    // Keys may arrive over several calls, so each batch is added to those before it.
    const auto on_keys = [](void* user, const char* digits, int len) {
        static_cast<received*>(user)->keys.append(digits, static_cast<size_t>(len));
    };
    adsi_rx_state_t* cid = adsi_rx_init(nullptr, standard, on_message, &out);
    dtmf_rx_state_t* dtmf = dtmf_rx_init(nullptr, on_keys, &out);
    int16_t block[160];
    // A block is 20 ms at 8000 Hz. The last may be shorter, so the receivers get the count read,
    // not 160.
    for (sf_count_t n; (n = sf_read_short(file, block, 160)) > 0;) {
        adsi_rx(cid, block, static_cast<int>(n));
        dtmf_rx(dtmf, block, static_cast<int>(n));
    }
    adsi_rx_free(cid);
    dtmf_rx_free(dtmf);
    sf_close(file);
    return out;
}

std::vector<std::string> fields_of(const std::vector<uint8_t>& message) {
    std::vector<std::string> out;
    const vornak_cid::fsk_message m = vornak_cid::parse_fsk_message(message);
    for (const vornak_cid::field& f : m.fields) {
        out.push_back(f.text);
    }
    return out;
}

TEST(CallSynth, RecordingsCarryTheCallerIdAndKeysAskedFor) {
    struct Case {
        std::vector<std::string> args;
        int standard;
        std::vector<std::string> fields;
    };
    // Options left out check call-synth's defaults: no case gives a date, yet each expects 14
    // March 09:26, and the second expects the number 2015550123 without asking for it.
    const Case cases[] = {
        {{"--standard", "bell202", "--message", "sdmf", "--number", "5550199"},
         ADSI_STANDARD_CLASS,
         {"14 March 09:26", "5550199"}},
        {{"--standard", "v23", "--message", "mdmf", "--name", "SIXTEEN CHAR NAM"},
         ADSI_STANDARD_CLIP,
         {"14 March 09:26", "2015550123", "SIXTEEN CHAR NAM"}},
        {{"--number-absent", "P", "--name-absent", "O", "--noise", "-60"},
         ADSI_STANDARD_CLASS,
         {"14 March 09:26", "private", "unavailable"}},
    };
    const scratch_dir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields.back());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--keys", "0123456789*#ABCD", dir.path("call.wav")});
        ASSERT_EQ(run_program(CALL_SYNTH, args).status, 0);
        const received r = receive(dir.path("call.wav"), c.standard);
        EXPECT_EQ(r.rate, 8000);
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(vornak_cid::parse_fsk_message(r.messages[0]).checksum,
                  vornak_cid::checksum_state::missing)
            << "the receiver hands over the message without its checksum";
        EXPECT_EQ(fields_of(r.messages[0]), c.fields);
        EXPECT_EQ(r.keys, "0123456789*#ABCD");
    }
}

// Runs the script afresh in a scratch folder and compares both files byte for byte, so any change
// in what call-synth writes fails here until the bundled sample is made again.
TEST(CallSynth, BundledSampleIsWhatItsScriptMakes) {
    const scratch_dir dir;
    const auto r = run_program("/bin/sh", {MAKE_SAMPLE, CALL_SYNTH, dir.path("")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"incoming-call.wav", "incoming-call.events"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(::test::file_bytes(dir.path(name)),
                  ::test::file_bytes(std::string(SAMPLES_DIR "/") + name));
    }
}

}  // namespace
}  // namespace kivo_decode
