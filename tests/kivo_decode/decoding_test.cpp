// kivo-decode on recordings made with spandsp's transmitters (call-synth): the caller ID and the
// keys come out as they went in, whichever FSK system, layout, sample rate or encoding.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "scratch.h"

namespace kivo_decode {
namespace {

using nlohmann::json;
using test::lines_of;
using test::of_type;
using test::run_program;
using test::run_result;
using test::scratch_dir;

std::string synth(const scratch_dir& dir, const std::string& name, std::vector<std::string> args) {
    return test::call_recording(CALL_SYNTH, dir, name, std::move(args));
}

// The findings of one recording decoded with its events, without the "schema", "input" and
// "summary" lines and the file name: what must not change with the way the audio is stored.
std::vector<json> findings_of(const std::string& wav, const std::string& events,
                              const std::string& receivers) {
    const run_result r =
        run_program(KIVO_DECODE, {"--json", "--receiver", receivers, "--events", events, wav});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test::schema_faults(r.out), "");
    std::vector<json> out;
    for (const std::string& line : lines_of(r.out)) {
        json o = json::parse(line);
        EXPECT_EQ(o["file"], wav);
        if (o["type"] != "schema" && o["type"] != "input" && o["type"] != "summary") {
            o.erase("file");
            out.push_back(std::move(o));
        }
    }
    return out;
}

// The tool's findings, which the tests look at; with the line receiver beside it, the tool
// finds the same.
std::vector<json> findings(const std::string& wav, const std::string& events) {
    const std::vector<json> alone = findings_of(wav, events, "tool");
    EXPECT_EQ(test::tool_findings(findings_of(wav, events, "both")), alone);
    return alone;
}

// "field=text" for each field of a caller-ID object.
std::vector<std::string> fields_of(const json& message) {
    // The order of the fields is kept, so comparisons with this list check the order as well. Each
    // field must have both keys: on a const json object, operator[] with a missing key is
    // undefined behaviour, not an exception.
    std::vector<std::string> out;
    for (const json& f : message["fields"]) {
        out.push_back(f["field"].get<std::string>() + "=" + f["text"].get<std::string>());
    }
    return out;
}

TEST(Decoding, BundledSampleGivesItsCallerIdAndKeys) {
    const std::string sample = SAMPLES_DIR "/incoming-call.wav";
    const std::vector<json> all = findings(sample, SAMPLES_DIR "/incoming-call.events");
    std::vector<std::string> timeline;
    for (const json& o : all) {
        timeline.push_back(o["type"]);
    }
    // The order matters as much as the content: the caller ID falls between the second and third
    // events, and the five single keys come before the one finding that joins them into a string.
    EXPECT_EQ(timeline, (std::vector<std::string>{"event", "event", "carrier", "caller_id", "event",
                                                  "key", "key", "key", "key", "key", "keys"}));
    const std::vector<json> messages = of_type(all, "caller_id");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["description"], "MDMF call setup");
    EXPECT_EQ(messages[0]["checksum"], "ok");
    EXPECT_EQ(fields_of(messages[0]),
              (std::vector<std::string>{"date_time=14 March 09:26", "number=2015550123",
                                        "name=JORDAN EXAMPLE"}));
    const std::vector<json> keys = of_type(all, "keys");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0]["keys"], "1234#");
}

TEST(Decoding, BothFskSystemsAndBothLayoutsGiveTheirFields) {
    struct Case {
        std::vector<std::string> args;
        std::string description;
        std::vector<std::string> fields;
        int length;  // SDMF: the fields' characters; MDMF: each parameter's with its two bytes
    };
    const Case layouts[] = {
        {{"--message", "sdmf", "--date", "12312359", "--number", "5550199"},
         "SDMF caller ID",
         {"date_time=31 December 23:59", "number=5550199"},
         8 + 7},
        {{"--message", "sdmf", "--date", "01010000", "--number-absent", "P"},
         "SDMF caller ID",
         {"date_time=1 January 00:00", "number_absent=private"},
         8 + 1},
        {{"--message", "mdmf", "--date", "07040830", "--number", "01632960123", "--name", "A B"},
         "MDMF call setup",
         {"date_time=4 July 08:30", "number=01632960123", "name=A B"},
         10 + 13 + 5},
        {{"--message", "mdmf", "--number-absent", "O", "--name-absent", "P"},
         "MDMF call setup",
         {"date_time=14 March 09:26", "number_absent=unavailable", "name_absent=private"},
         10 + 3 + 3},
        {{"--message", "mdmf", "--name", "SIXTEEN CHAR NAM"},  // length byte 0x10
         "MDMF call setup",
         {"date_time=14 March 09:26", "number=2015550123", "name=SIXTEEN CHAR NAM"},
         10 + 12 + 18},
    };
    const scratch_dir dir;
    for (const char* standard : {"bell202", "v23"}) {
        for (const Case& c : layouts) {
            SCOPED_TRACE(std::string(standard) + " " + c.fields.back());
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--standard", standard, "--keys", "9*", "--noise", "-60"});
            const std::string wav = synth(dir, "call.wav", args);
            const std::vector<json> all = findings(wav, wav + ".events");
            EXPECT_EQ(of_type(all, "carrier").size(), 1u);
            const std::vector<json> messages = of_type(all, "caller_id");
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0]["description"], c.description);
            EXPECT_EQ(messages[0]["checksum"], "ok");
            EXPECT_EQ(fields_of(messages[0]), c.fields);
            // The length byte counts the data; received are the type, length and checksum too.
            EXPECT_EQ(messages[0]["length"], c.length);
            EXPECT_EQ(messages[0]["bytes_received"], c.length + 3);
            const std::vector<json> keys = of_type(all, "keys");
            ASSERT_EQ(keys.size(), 1u);
            EXPECT_EQ(keys[0]["keys"], "9*");
        }
    }
}

TEST(Decoding, CorruptedByteIsFlaggedByTheChecksum) {
    const scratch_dir dir;
    struct Case {
        // Counted from zero over the whole message. Type, length and the date field take bytes 0
        // to 11, and the number's own type and length bytes 12 and 13, so byte 14 is its first
        // digit. The digits end at 23, the name's header is 24 and 25, its 14 letters are 26 to
        // 39, and the checksum is 40.
        int byte;
        std::string number;
    };
    // The MDMF message: 80 len 01 08 <8 digits> 02 0a <10 digits> 07 0e <14 letters> checksum.
    const Case cases[] = {
        {14, "3015550123"},  // the first digit of the number, '2' becoming '3'
        {40, "2015550123"},  // the checksum itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        const std::string wav = synth(dir, "call.wav", {"--corrupt", std::to_string(c.byte)});
        // findings() expects status 0, so a bad checksum is a result to report, not a failure of
        // the program.
        const std::vector<json> messages = of_type(findings(wav, wav + ".events"), "caller_id");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0]["checksum"], "bad");
        // The fields are given as received despite the bad checksum. With byte 40 changed they are
        // all correct, and only the checksum itself is wrong.
        EXPECT_EQ(fields_of(messages[0]),
                  (std::vector<std::string>{"date_time=14 March 09:26", "number=" + c.number,
                                            "name=JORDAN EXAMPLE"}));
        // The text output is a separate path to the user, so it must show the fault as well.
        const run_result text = run_program(KIVO_DECODE, {"--events", wav + ".events", wav});
        EXPECT_NE(text.out.find("checksum BAD"), std::string::npos) << text.out;
    }
}

TEST(Decoding, OtherRatesAndEncodingsGiveTheSameFindings) {
    const scratch_dir dir;
    // Every version is made from these same options, which leaves the rate and the encoding as the
    // only differences.
    const std::vector<std::string> call{"--standard", "v23", "--noise", "-58", "--keys", "0#"};
    const std::string original = synth(dir, "original.wav", call);
    const std::vector<json> expected = findings(original, original + ".events");
    // Two empty lists would also be equal. These checks make sure that the reference holds a
    // caller ID and keys before anything is compared with it.
    ASSERT_EQ(of_type(expected, "caller_id").size(), 1u);
    ASSERT_EQ(of_type(expected, "keys").size(), 1u);
    struct Case {
        std::string name;
        std::vector<std::string> args;
    };
    // 16000 Hz is exactly twice 8000 Hz, but 44100 Hz is 5.5125 times, so the conversion cannot
    // simply drop samples.
    const Case versions[] = {
        {"44100.wav", {"--rate", "44100"}},
        {"ulaw.wav", {"--encoding", "ulaw"}},
        {"alaw.wav", {"--encoding", "alaw"}},
        {"16000-ulaw.wav", {"--rate", "16000", "--encoding", "ulaw"}},
    };
    for (const Case& v : versions) {
        SCOPED_TRACE(v.name);
        std::vector<std::string> args = call;
        args.insert(args.end(), v.args.begin(), v.args.end());
        const std::string wav = synth(dir, v.name, args);
        // All versions are decoded with the original's events file, so their events are identical.
        // The comparison covers every remaining value, times included, without tolerance.
        EXPECT_EQ(findings(wav, original + ".events"), expected);
    }
}

// The bundled call whole and cut off inside its caller ID, before and after the length byte:
// the timeline and the JSON object give the two counts, the length the message declares and the
// bytes received, under the same names and with the same values.
TEST(Decoding, TimelineAndJsonNameTheByteCountsAlike) {
    const scratch_dir dir;
    const std::string sample = SAMPLES_DIR "/incoming-call.wav";
    // The message's first byte arrives in the frame at 1.82 s, a byte each 8.3 ms.
    for (const char* cut : {"", "1.83", "1.85", "2.0"}) {
        SCOPED_TRACE(cut);
        std::string wav = sample;
        if (*cut != '\0') {
            wav = dir.path(std::string("cut-") + cut + ".wav");
            ASSERT_EQ(
                run_program(test::tool("/usr/bin/sox", "sox"), {sample, wav, "trim", "0", cut})
                    .status,
                0);
        }
        const run_result j = run_program(KIVO_DECODE, {"--json", wav});
        const std::vector<json> ids = of_type(test::json_lines(j.out), "caller_id");
        ASSERT_EQ(ids.size(), 1u) << j.out;
        const int length = ids[0]["length"];
        const int received = ids[0]["bytes_received"];
        const std::string bytes = ids[0]["bytes"];
        EXPECT_EQ(received, static_cast<int>((bytes.size() + 1) / 3));
        if (*cut == '\0') {
            // Parameters of 8, 10 and 14 characters, each with its type and length bytes.
            EXPECT_EQ(length, 10 + 12 + 16);
            EXPECT_EQ(received, 1 + 1 + length + 1);
        } else {
            EXPECT_LT(received, 41);
            EXPECT_EQ(length, received >= 2 ? 38 : -1);
        }
        const run_result text = run_program(KIVO_DECODE, {wav});
        const std::string counts = (length >= 0 ? "length " + std::to_string(length) + ", " : "") +
                                   std::to_string(received) +
                                   (received == 1 ? " byte received, " : " bytes received, ");
        EXPECT_NE(text.out.find("caller ID  MDMF call setup (0x80), " + counts), std::string::npos)
            << text.out;
    }
}

}  // namespace
}  // namespace kivo_decode
