// What a line carries besides caller IDs, a minute of each (speech, music, keys of digits, *
// and #, noise; see testkit/programme_signals.h): the line receiver must report no caller ID
// that passes its check, no CAS and no acknowledgement; the other alerts it raises are counted
// (a pure tone at 440 Hz is an SAS by its definition, and music holds some) and bounded, so
// that a change that raises more shows. `make line-sweep` counts over hours.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cid/line_listener.h"
#include "testkit/programme_signals.h"

namespace {

using namespace vornak_cid;

struct counts {
    int caller_ids_ok = 0;
    int dual_tone = 0;
    int sas = 0;
    int acknowledgements = 0;
    int other = 0;  // messages and DTMF caller IDs that fail their checks, stray bytes
};

counts count(const std::vector<int16_t>& programme) {
    counts c;
    for (const line_result& r : cid_test::listen(programme)) {
        if (const auto* a = std::get_if<alert_signal>(&r.what)) {
            (a->kind == alert_kind::dual_tone ? c.dual_tone : c.sas) += 1;
        } else if (std::holds_alternative<acknowledgement>(r.what)) {
            ++c.acknowledgements;
        } else if (outcome_of(r) == verdict::ok) {
            ++c.caller_ids_ok;
        } else {
            ++c.other;
        }
    }
    return c;
}

TEST(LineReceiverProgrammes, NoFalseCallerIdAndFewFalseAlerts) {
    struct Case {
        const char* name;
        std::vector<int16_t> audio;
        int most_sas;
    };
    const Case cases[] = {
        {"speech", test::speech_programme(60, 11), 1},
        {"music", test::music_programme(60, 12), 2},
        {"keys", test::keys_programme(60, 13), 0},
        {"noise", test::noise_programme(60, 14), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const counts n = count(c.audio);
        EXPECT_EQ(n.caller_ids_ok, 0);
        EXPECT_EQ(n.dual_tone, 0);
        EXPECT_EQ(n.acknowledgements, 0);
        EXPECT_LE(n.sas, c.most_sas);
        std::printf("%s, a minute: %d SAS, %d others (failed checks, stray bytes)\n", c.name, n.sas,
                    n.other);
        ::testing::Test::RecordProperty(std::string(c.name) + "_sas", n.sas);
    }
}

}  // namespace
