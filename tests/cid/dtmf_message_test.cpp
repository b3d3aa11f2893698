// DTMF caller IDs from their keys: the forms in use with their information codes, and every way
// the keys can fail to make one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vornak_cid.h"

namespace {

using vornak_cid::absence_reason;
using vornak_cid::dtmf_end;
using vornak_cid::field_kind;
using vornak_cid::verdict;

// One decoded field, flattened for comparison. The defaults describe a valid field with nothing
// absent, so a case spells out those two members only where they differ. The defaulted operator==
// compares every member, and comparing the vectors also checks the order of the fields.
struct expected_field {
    char key;
    field_kind kind;
    std::string text;
    bool valid = true;
    absence_reason absence = absence_reason::none;
    bool operator==(const expected_field&) const = default;
};

std::vector<expected_field> fields_of(const vornak_cid::dtmf_message& m) {
    std::vector<expected_field> out;
    for (const vornak_cid::field& f : m.fields) {
        out.push_back({static_cast<char>(f.parameter), f.kind, f.text, f.valid, f.absence});
    }
    return out;
}

TEST(DtmfMessage, FormsAndInformationCodes) {
    using enum field_kind;
    struct Case {
        std::string keys;
        std::vector<expected_field> fields;
    };
    // The role of D depends on the whole message: as the only field before C it is the number,
    // with A or B it is the redirecting number even when it comes first, as in D345B10C, and
    // before # it holds an information code.
    const Case cases[] = {
        {"A0123456789C", {{'A', number, "0123456789"}}},
        {"A0123456789#", {{'A', number, "0123456789"}}},
        {"D0123456789C", {{'D', number, "0123456789"}}},  // the form without A
        {"A012D345C", {{'A', number, "012"}, {'D', redirecting_number, "345"}}},
        {"B00C", {{'B', number_absent, "unavailable", true, absence_reason::unavailable}}},
        {"B10C", {{'B', number_absent, "private", true, absence_reason::withheld}}},
        {"D345B10C",
         {{'D', redirecting_number, "345"},
          {'B', number_absent, "private", true, absence_reason::withheld}}},
        {"D1#", {{'D', number_absent, "private", true, absence_reason::withheld}}},
        {"D2#", {{'D', number_absent, "international", true, absence_reason::international}}},
        {"D3#", {{'D', number_absent, "unavailable", true, absence_reason::unavailable}}},
        // Codes that no form defines, and keys that are not digits, leave the field invalid.
        {"B05C", {{'B', number_absent, "05", false}}},
        {"D4#", {{'D', number_absent, "4", false}}},
        {"A1*2C", {{'A', number, "1*2", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const vornak_cid::dtmf_message m = vornak_cid::parse_dtmf_message(c.keys);
        EXPECT_EQ(m.keys, c.keys);
        EXPECT_EQ(m.end, dtmf_end::end_key);
        // Invalid fields do not change the outcome: B05C is still ok with no problems, and its
        // field keeps the raw 05 as text with valid false.
        EXPECT_EQ(m.outcome, verdict::ok);
        // front() is evaluated only when the check fails, so it is not called on an empty list.
        EXPECT_TRUE(m.problems.empty()) << m.problems.front();
        EXPECT_EQ(fields_of(m), c.fields);
    }
}

TEST(DtmfMessage, KeysThatDoNotMakeACallerId) {
    struct Case {
        std::string keys;
        verdict outcome;
        std::vector<std::string> problems;
    };
    // The problems are compared whole, so each case must yield exactly the wording shown and
    // nothing more. A12 is incomplete without a problem; no keys at all is incomplete with one.
    const Case cases[] = {
        {"AC", verdict::bad_structure, {"no digits after A"}},
        {"A12A34C", verdict::bad_structure, {"a second A field"}},
        {"12C", verdict::bad_structure, {"starts with 1, not A, B or D"}},
        {"A12C34", verdict::bad_structure, {"keys after the end: 34"}},
        {"B10#", verdict::bad_structure, {"B in a message that ends with #"}},
        {"C", verdict::bad_structure, {"no start key"}},
        {"A12x3C", verdict::bad_structure, {"characters that are not keys"}},
        {"A12", verdict::incomplete, {}},
        {"", verdict::incomplete, {"no keys"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const vornak_cid::dtmf_message m = vornak_cid::parse_dtmf_message(c.keys);
        EXPECT_EQ(m.outcome, c.outcome);
        EXPECT_EQ(m.problems, c.problems);
        // The parser sees keys without their timing: with no end key it reports cut_off, whereas
        // B10# and A12C34 count as ended although their structure is bad.
        EXPECT_EQ(m.end, c.outcome == verdict::incomplete ? dtmf_end::cut_off : dtmf_end::end_key);
    }
    // What came of an unfinished one is decoded as far as it goes.
    const vornak_cid::dtmf_message cut = vornak_cid::parse_dtmf_message("A12");
    ASSERT_EQ(cut.fields.size(), 1u);
    EXPECT_EQ(cut.fields[0].text, "12");
}

}  // namespace
