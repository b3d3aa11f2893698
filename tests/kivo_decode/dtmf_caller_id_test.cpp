// kivo-decode on a line that gets its caller ID as DTMF keys before the first ring (keys from our
// generator): the caller ID in the text timeline and as a JSON finding of its own.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <nlohmann/json.hpp>

#include "scratch.h"
#include "testkit/dtmf_signal.h"

namespace kivo_decode {
namespace {

using nlohmann::json;

// 0.2 s of silence, the keys (70 ms each, 70 ms apart), then 0.5 s of silence.
std::string line_with_keys(const test::scratch_dir& dir, const std::string& keys) {
    std::vector<int16_t> audio(1600);
    const std::vector<int16_t> tones = ::test::keys_samples(keys, 70, 70, -10);
    audio.insert(audio.end(), tones.begin(), tones.end());
    audio.resize(audio.size() + 4000);
    const std::string path = dir.path("dtmf-call.wav");
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr);
    sf_write_short(file, audio.data(), static_cast<sf_count_t>(audio.size()));
    sf_close(file);
    return path;
}

TEST(DtmfCallerId, JsonFindingWithLayoutAndNumber) {
    const test::scratch_dir dir;
    const std::string wav = line_with_keys(dir, "A4670123456C");
    // The first ring comes after the keys (1.88 s in).
    const test::run_result r = test::run_program(KIVO_DECODE, {"--json", "--event", "2:4", wav});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<json> ids;
    for (const std::string& line : test::lines_of(r.out)) {
        const json o = json::parse(line);
        if (o["type"] == "caller_id") {
            ids.push_back(o);
        }
    }
    ASSERT_EQ(ids.size(), 1u) << r.out;
    EXPECT_EQ(ids[0]["layout"], "dtmf");
    EXPECT_EQ(ids[0]["keys"], "A4670123456C");
    EXPECT_EQ(ids[0]["number"], "4670123456");
    EXPECT_EQ(ids[0]["complete"], true);
    EXPECT_EQ(ids[0]["verdict"], "ok");
    // The A fills frames 10 and 11 (0.20 s to 0.24 s); the second of two such frames confirms it.
    EXPECT_EQ(ids[0]["time"], 0.22);
    ASSERT_EQ(ids[0]["fields"].size(), 1u);
    EXPECT_EQ(ids[0]["fields"][0]["field"], "number");
    EXPECT_EQ(ids[0]["fields"][0]["key"], "A");
}

// The caller ID is known with its end key: its lines follow that key's, at its first key's time.
// With the line receiver beside the tool the keys of both meet, and it says so, with where the
// keys lie on the line: the D from 0.2 s to the end of the # 350 ms later, each to within the
// line receiver's block of 12.75 ms.
TEST(DtmfCallerId, TextTimelineShowsTheCallerIdAfterItsEndKey) {
    const test::scratch_dir dir;
    const std::string wav = line_with_keys(dir, "D2#");
    for (const bool tool_alone : {true, false}) {
        SCOPED_TRACE(tool_alone ? "the tool alone" : "both receivers");
        const test::run_result r = test::run_program(
            KIVO_DECODE, tool_alone ? std::vector<std::string>{"--receiver", "tool", wav}
                                    : std::vector<std::string>{wav});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines = test::lines_of(r.out);
        ASSERT_GE(lines.size(), 8u) << r.out;
        EXPECT_EQ(lines[2], "    0.220  key        D");
        EXPECT_EQ(lines[4].substr(11), "key        #");
        EXPECT_EQ(lines[5], "    0.220  caller ID  DTMF D2#, complete");
        EXPECT_EQ(lines[6], "                        number           absent: international");
        if (!tool_alone) {
            ASSERT_GE(lines.size(), 10u) << r.out;
            EXPECT_EQ(lines[7], "                        found by         both receivers");
            EXPECT_EQ(lines[8], "                        on the line      0.204 to 0.548 s")
                << r.out;
            lines.erase(lines.begin() + 7, lines.begin() + 9);
        }
        EXPECT_EQ(lines[7].substr(11, 15), "keys       D2# ");
    }
}

}  // namespace
}  // namespace kivo_decode
