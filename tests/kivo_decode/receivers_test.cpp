// kivo-decode with the line receiver beside the tool, as its users see it: an alert and a caller
// ID both receivers found on the timeline, Japan's caller ID that only the line receiver finds,
// the CSV columns of its own after the others, and the line receiver alone; the tool alone gives
// what it always gave.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "scratch.h"

namespace kivo_decode {
namespace {

using nlohmann::json;
using test::lines_of;
using test::of_type;
using test::run_program;
using test::run_result;
using test::scratch_dir;

const std::string sample = std::string(SAMPLES_DIR) + "/incoming-call.wav";

std::string synth(const scratch_dir& dir, const std::string& name, std::vector<std::string> args) {
    return test::call_recording(CALL_SYNTH, dir, name, std::move(args));
}

run_result decode(std::vector<std::string> args) {
    const run_result r = run_program(KIVO_DECODE, args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
}

// call-synth's alert (spandsp's: 110 ms of 2130 and 2750 Hz at -13 dBm0 each) ends 90 ms before
// the seizure of the V.23 message at 1.5 s.
TEST(Receivers, AlertAndCallerIdOnTheTimeline) {
    const scratch_dir dir;
    const std::string wav = synth(dir, "alert.wav", {"--alert", "--standard", "v23"});
    const std::vector<std::string> both = lines_of(decode({"--events", wav + ".events", wav}).out);
    ASSERT_GE(both.size(), 11u);
    std::smatch alert;
    ASSERT_TRUE(std::regex_match(both[3], alert,
                                 std::regex("    1\\.280  alert      dual-tone alert, (\\d+) ms: "
                                            "2130 Hz at (-[0-9.]+) dBm0, 2750 Hz at (-[0-9.]+) "
                                            "dBm0")))
        << both[3];
    // To within a block of the line receiver's, 12.75 ms, and a decibel.
    EXPECT_NEAR(std::stod(alert[1]), 110, 13);
    EXPECT_NEAR(std::stod(alert[2]), -13, 1);
    EXPECT_NEAR(std::stod(alert[3]), -13, 1);
    EXPECT_EQ(both[4], "    1.820  carrier    caller-ID carrier found");
    EXPECT_EQ(both[5].substr(0, 46), "    1.820  caller ID  MDMF call setup (0x80), ");
    EXPECT_EQ(both[9], "                        found by         both receivers");
    EXPECT_EQ(both[10].substr(0, 45), "                        on the line      1.50");
    EXPECT_TRUE(both[10].ends_with(" s, V.23, channel seizure, on hook")) << both[10];

    std::vector<std::string> alone =
        lines_of(decode({"--receiver", "tool", "--events", wav + ".events", wav}).out);
    std::vector<std::string> without = both;
    without.erase(without.begin() + 9, without.begin() + 11);
    without.erase(without.begin() + 3);
    EXPECT_EQ(alone, without);
}

TEST(Receivers, JapansCallerIdComesFromTheLineReceiverAlone) {
    const scratch_dir dir;
    const std::string wav =
        synth(dir, "japan.wav", {"--standard", "japan", "--number-absent", "C"});
    const std::vector<json> all =
        test::json_lines(decode({"--json", "--events", wav + ".events", wav}).out);
    const std::vector<json> ids = of_type(all, "caller_id");
    ASSERT_EQ(ids.size(), 1u);
    const json& id = ids[0];
    EXPECT_EQ(id["layout"], "japanese");
    EXPECT_EQ(id["source"], "line");
    EXPECT_EQ(id["description"], "Japanese caller ID");
    EXPECT_EQ(id["verdict"], "ok");
    EXPECT_EQ(id["parity"], "ok");
    EXPECT_EQ(id["crc"], "ok");
    // DLE SOH, the header, DLE STX, type and length, the parameter with its type and length, DLE
    // ETX and the two characters of the CRC.
    EXPECT_EQ(id["bytes_received"], 2 + 1 + 2 + 2 + 3 + 2 + 2);
    EXPECT_EQ(id["fields"],
              json::parse(R"([{"parameter":4,"field":"number_absent","text":"public telephone",)"
                          R"("valid":true,"reason":"public_telephone","bytes":"43"}])"));
    EXPECT_EQ(id["reception"]["modem"], "v23");
    EXPECT_EQ(id["reception"]["seizure"], false);
    EXPECT_EQ(id["reception"]["character_format"], "seven_data_bits_even_parity");
    EXPECT_NEAR(id["audio_start"].get<double>(), 1.5, 0.002);
    // Reported at the frame it begins in, before the off hook at 2.62 s.
    EXPECT_EQ(id["time"], 1.5);
    EXPECT_EQ(of_type(all, "summary").at(0)["caller_ids"], 1);

    const std::string text = decode({"--events", wav + ".events", wav}).out;
    EXPECT_NE(text.find("    1.500  caller ID  Japanese caller ID (0x40), length 3, 14 bytes "
                        "received, parity ok, CRC ok\n"
                        "                        number           absent: public telephone\n"),
              std::string::npos)
        << text;
    const std::string alone = decode({"--receiver", "tool", "--json", wav}).out;
    EXPECT_TRUE(of_type(test::json_lines(alone), "caller_id").empty()) << alone;
}

std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> out;
    std::string cell;
    bool quoted = false;
    for (const char c : row) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            out.push_back(cell);
            cell.clear();
        } else {
            cell += c;
        }
    }
    out.push_back(cell);
    return out;
}

// Its columns come after the others; a row of the tool's findings holds in those others what it
// holds with the tool alone.
TEST(Receivers, CsvColumnsOfTheLineReceiverComeLast) {
    const std::vector<std::string> both = lines_of(decode({"--csv", sample}).out);
    const std::vector<std::string> alone =
        lines_of(decode({"--csv", "--receiver", "tool", sample}).out);
    const std::string tool_columns =
        "file,channel,type,time,end,code,value,description,checksum,date_time,number,name,"
        "called_number,message_waiting,problems,bytes";
    EXPECT_EQ(alone.at(0), tool_columns);
    EXPECT_EQ(both.at(0), tool_columns +
                              ",source,audio_start,audio_end,modem,seizure,off_hook,"
                              "character_format,retries,other_source,other_verdict,other_bytes");
    ASSERT_EQ(both.size(), alone.size());
    for (size_t i = 1; i < both.size(); ++i) {
        const std::vector<std::string> row = cells(both[i]);
        ASSERT_EQ(row.size(), 27u) << both[i];
        EXPECT_EQ(std::vector<std::string>(row.begin(), row.begin() + 16), cells(alone[i]));
        if (row[2] == "caller_id") {
            // spandsp's Bell 202 message from 1.5 s: 300 bits of seizure, 80 of marks and 41
            // characters of 10 bits, each bit 1/1200 s; to within 2 ms.
            EXPECT_EQ(row[16], "both");
            EXPECT_NEAR(std::stod(row[17]), 1.5, 0.002);
            EXPECT_NEAR(std::stod(row[18]), 1.5 + (300 + 80 + 41 * 10) / 1200.0, 0.002);
            EXPECT_EQ(std::vector<std::string>(row.begin() + 19, row.end()),
                      (std::vector<std::string>{"bell202", "true", "false", "eight_data_bits", "0",
                                                "", "", ""}));
        }
    }
}

// The tool still levels the audio and finds the keys; the caller ID is the line receiver's, at
// the frame its seizure begins in.
TEST(Receivers, TheLineReceiverAloneFindsTheCallerIdWithoutTheCarrier) {
    const std::string out = decode({"--receiver", "line", sample}).out;
    EXPECT_EQ(out.find("carrier"), std::string::npos) << out;
    EXPECT_NE(out.find("    1.480  caller ID  MDMF call setup (0x80), length 38, 41 bytes "
                       "received, checksum ok\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("found by         the line receiver\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    4.280  keys       1234#  (from 3.480)\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace kivo_decode
