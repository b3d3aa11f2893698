// The call page's data: the line state after each event, a clip per finding within the page's
// budget, and text from the recording that can never end the page's script.
#include "call_page/call_page.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kivo_decode {
namespace {

using json = nlohmann::ordered_json;

// An ordered_json object keeps its keys in the order written here. The tests on line states vary
// just the time and the code, in seconds and as a plain number.
json event(double time, uint32_t code) {
    return {{"file", "a.wav"}, {"type", "event"}, {"time", time}, {"code", code}};
}

// The data block the page's script draws from.
json page_data(const std::string& html) {
    // The block is cut at the first "</script>" after the opening tag, so recording text that got
    // through unescaped would shorten the JSON and make the parse throw. Both tests that read the
    // page rely on this.
    const std::string open = R"(<script type="application/json" id="call-data">)";
    const auto start = html.find(open);
    EXPECT_NE(start, std::string::npos);
    const auto body = start + open.size();
    return json::parse(html.substr(body, html.find("</script>", body) - body));
}

TEST(CallPage, LineStateFollowsTheEvents) {
    struct Case {
        const char* what;
        std::vector<json> events;
        json states;  // state, time, end
    };
    // In the third case the second ringing event at 4 and the codes 0 and 99 start no new stretch,
    // so ringing runs from 1 to 6. The last stretch of each case ends at 10, the length of audio
    // passed in below.
    const std::vector<Case> cases{
        {"no events", {}, json::parse(R"([["idle", 0, 10]])")},
        {"a call",
         {event(0, 1), event(1, 4), event(5, 5), event(9, 2)},
         json::parse(
             R"([["idle", 0, 1], ["ringing", 1, 5], ["off hook", 5, 9], ["idle", 9, 10]])")},
        {"ringing twice, ignored codes, event 6",
         {event(1, 4), event(2, 4), event(3, 0), event(4, 99), event(6, 6), event(7, 7)},
         json::parse(R"([["idle", 0, 1], ["ringing", 1, 6], ["state 3", 6, 7], ["idle", 7, 10]])")},
        {"events after the audio", {event(12, 4)}, json::parse(R"([["idle", 0, 10]])")},
    };
    for (const Case& c : cases) {
        json got = json::array();
        for (const json& s : line_states(c.events, 10.0)) {
            // Just these three values are compared, so a state may carry other keys. nlohmann
            // compares numbers by value, so an integer 10 in the table equals a 10.0.
            got.push_back({s["state"], s["time"], s["end"]});
        }
        EXPECT_EQ(got, c.states) << c.what;
    }
}

TEST(CallPage, EachFindingGetsItsClipWithinTheBudget) {
    page_limits limits;
    // Two clips take 2.04 s, and a third would bring the sum to 3.06 s.
    limits.clip_total = 3.0;  // room for two clips of 1.02 s, not three
    call_page page("a.wav", "kivo-decode test", limits);
    page.add_object(0, {{"file", "a.wav"}, {"type", "input"}, {"channels", 1}});
    // One second at 8000 samples a second, so the four rounds below make the 4.0 s expected of the
    // line.
    const std::vector<int16_t> second(8000, 100);
    for (int i = 0; i < 4; ++i) {
        page.add_audio(1, second);
        // The first key lies at 0.5 s and its clip runs to 1.02 s, past the 1.0 s of audio added
        // so far; the rest of the clip comes with the next round.
        page.add_object(1, {{"file", "a.wav"}, {"type", "key"}, {"time", i + 0.5}, {"key", "1"}});
    }
    const json data = page_data(page.html());
    EXPECT_EQ(data["file"], "a.wav");
    EXPECT_EQ(data["recording"][0]["type"], "input");
    ASSERT_EQ(data["lines"].size(), 1u);
    const json& line = data["lines"][0];
    EXPECT_EQ(line["line"], 1);
    EXPECT_EQ(line["seconds"], 4.0);
    EXPECT_EQ(line["spectrogram"]["width"], 400);
    EXPECT_TRUE(
        line["spectrogram"]["uri"].get<std::string>().starts_with("data:image/png;base64,"));
    ASSERT_EQ(line["findings"].size(), 4u);
    for (int i = 0; i < 2; ++i) {
        const json& clip = line["findings"][static_cast<size_t>(i)]["clip"];
        EXPECT_DOUBLE_EQ(clip["start"].get<double>(), i + 0.0);
        EXPECT_DOUBLE_EQ(clip["seconds"].get<double>(), 1.02);  // 0.5 s, the frame, 0.5 s
        EXPECT_TRUE(clip["uri"].get<std::string>().starts_with("data:audio/wav;base64,UklGR"));
    }
    // Findings past the budget stay in the list, with a null clip and a note that gives the
    // reason.
    EXPECT_TRUE(line["findings"][2]["clip"].is_null());
    EXPECT_EQ(line["findings"][2]["clip_note"], "no clip: the page holds 3 s of clips at most");
}

TEST(CallPage, RecordingTextCannotEndTheScript) {
    call_page page("</script><script>alert(1)</script><!--", "kivo-decode test");
    page.add_audio(1, std::vector<int16_t>(800, 0));
    page.add_object(1, {{"file", "x"}, {"type", "note"}, {"time", 0.0}, {"text", "a & b > c"}});
    const std::string html = page.html();
    size_t closings = 0;
    for (auto at = html.find("</script>"); at != std::string::npos;
         at = html.find("</script>", at + 1)) {
        ++closings;
    }
    EXPECT_EQ(closings, 2u);  // the data block's and the script's own
    // Inside a script element, "<!--" followed by "<script" makes an HTML parser pass over the
    // next "</script>", so the opening of a comment has to be escaped too.
    EXPECT_EQ(html.find("<!--"), std::string::npos);
    const json data = page_data(html);
    // The escaping must vanish when the JSON is parsed: the page shows the text exactly as it was
    // given.
    EXPECT_EQ(data["file"], "</script><script>alert(1)</script><!--");
    EXPECT_EQ(data["lines"][0]["findings"][0]["object"]["text"], "a & b > c");
}

}  // namespace
}  // namespace kivo_decode
