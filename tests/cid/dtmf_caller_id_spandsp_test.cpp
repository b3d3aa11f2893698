// DTMF caller IDs beside spandsp's: the forms as spandsp's field builder makes them, and its
// receiver on the same audio from our generator delivering the same keys and number.
#include <gtest/gtest.h>
#include <spandsp.h>

#include <memory>
#include <string>
#include <vector>

#include "cid/tool_host.h"
#include "testkit/dtmf_signal.h"
#include "testkit/frames.h"

namespace {

using vornak_cid::field_kind;

// A caller ID put together with spandsp's field builder: the end key first, then the fields.
class spandsp_dtmf_id {
public:
    // Given null, adsi_tx_init allocates the state, and tx_ owns it. Nothing is transmitted with
    // it: it only tells adsi_add_field which message form to build. A length of -1 starts a new
    // message, which then holds the end key alone, so length_ becomes 1.
    explicit spandsp_dtmf_id(char end_key)
        : tx_(adsi_tx_init(nullptr, ADSI_STANDARD_CLIP_DTMF), adsi_tx_free) {
        length_ = adsi_add_field(tx_.get(), buffer_, -1, static_cast<uint8_t>(end_key), nullptr, 0);
    }
    // Each field goes in before the end key, which moves back to stay last: from C, adding A with
    // 0123456789 gives A0123456789C, and D with 0987 then gives A0123456789D0987C. Fields
    // therefore stand in the order of the calls. Returning *this lets the calls chain on a
    // temporary, and keys() copies the result out before it is gone.
    spandsp_dtmf_id& add(char type, const std::string& digits) {
        length_ = adsi_add_field(tx_.get(), buffer_, length_, static_cast<uint8_t>(type),
                                 reinterpret_cast<const uint8_t*>(digits.data()),
                                 static_cast<int>(digits.size()));
        return *this;
    }
    std::string keys() const { return std::string(buffer_, buffer_ + length_); }

private:
    std::unique_ptr<adsi_tx_state_t, int (*)(adsi_tx_state_t*)> tx_;
    // adsi_add_field is not told this size, so a whole message has to fit; the longest one built
    // here takes 17 bytes.
    uint8_t buffer_[128] = {};
    int length_ = 0;
};

TEST(DtmfCallerIdSpandsp, FormsAsSpandspBuildsThem) {
    struct Case {
        std::string keys;
        std::vector<std::pair<field_kind, std::string>> fields;
    };
    // D plays two parts: beside A in a message ending with C it carries the redirecting number,
    // while in one ending with # it carries the absence code, where 2 means international.
    const Case cases[] = {
        {spandsp_dtmf_id(CLIP_DTMF_C_TERMINATED)
             .add(CLIP_DTMF_C_CALLER_NUMBER, "0123456789")
             .add(CLIP_DTMF_C_REDIRECT_NUMBER, "0987")
             .keys(),
         {{field_kind::number, "0123456789"}, {field_kind::redirecting_number, "0987"}}},
        {spandsp_dtmf_id(CLIP_DTMF_C_TERMINATED).add(CLIP_DTMF_C_ABSENCE, "10").keys(),
         {{field_kind::number_absent, "private"}}},
        {spandsp_dtmf_id(CLIP_DTMF_C_TERMINATED).add(CLIP_DTMF_C_ABSENCE, "00").keys(),
         {{field_kind::number_absent, "unavailable"}}},
        {spandsp_dtmf_id(CLIP_DTMF_HASH_TERMINATED)
             .add(CLIP_DTMF_HASH_CALLER_NUMBER, "4570123456")
             .keys(),
         {{field_kind::number, "4570123456"}}},
        {spandsp_dtmf_id(CLIP_DTMF_HASH_TERMINATED).add(CLIP_DTMF_HASH_ABSENCE, "2").keys(),
         {{field_kind::number_absent, "international"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const vornak_cid::dtmf_message m = vornak_cid::parse_dtmf_message(c.keys);
        EXPECT_EQ(m.outcome, vornak_cid::verdict::ok);
        std::vector<std::pair<field_kind, std::string>> got;
        for (const vornak_cid::field& f : m.fields) {
            got.emplace_back(f.kind, f.text);
        }
        EXPECT_EQ(got, c.fields);
    }
}

// spandsp's DTMF caller-ID receiver on the audio: every message it delivers, with the number
// field its field reader finds.
std::vector<std::pair<std::string, std::string>> spandsp_receive(std::span<const int16_t> audio) {
    std::vector<std::string> messages;
    // The lambda captures nothing, so it converts to the C callback; the vector comes back through
    // the user pointer.
    const auto on_message = [](void* user, const uint8_t* msg, int len) {
        static_cast<std::vector<std::string>*>(user)->emplace_back(msg, msg + len);
    };
    adsi_rx_state_t* rx = adsi_rx_init(nullptr, ADSI_STANDARD_CLIP_DTMF, on_message, &messages);
    // Blocks of 160 samples are 20 ms at 8 samples per ms; the last may be shorter.
    for (size_t start = 0; start < audio.size(); start += 160) {
        const size_t n = std::min<size_t>(160, audio.size() - start);
        adsi_rx(rx, audio.data() + start, static_cast<int>(n));
    }
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& m : messages) {
        std::string number;
        const auto* bytes = reinterpret_cast<const uint8_t*>(m.data());
        const int len = static_cast<int>(m.size());
        uint8_t type = 0;
        const uint8_t* body = nullptr;
        int body_len = 0;
        // adsi_next_field returns the position to go on from, and a value below 1 when there is
        // nothing more to read. Its first call, from 0, gives the message type with an empty body,
        // which the length check passes over. In A0123D0987C the D field does not match either, so
        // number stays 0123.
        for (int pos = adsi_next_field(rx, bytes, len, 0, &type, &body, &body_len); pos > 0;
             pos = adsi_next_field(rx, bytes, len, pos, &type, &body, &body_len)) {
            if (type == CLIP_DTMF_C_CALLER_NUMBER && body_len > 0) {
                number.assign(body, body + body_len);
            }
        }
        out.emplace_back(m, number);
    }
    adsi_rx_free(rx);
    return out;
}

TEST(DtmfCallerIdSpandsp, SpandspsReceiverAgreesOnOurSignal) {
    for (const std::string keys : {"A0123456789C", "A46701234567#", "A0123D0987C"}) {
        SCOPED_TRACE(keys);
        // The leading silence is there for our detector, which takes a key only after a pause;
        // both receivers get identical samples.
        const std::vector<int16_t> audio = test::concat(test::silence(2 * test::frame_samples),
                                                        test::keys_samples(keys, 70, 70, -12));
        const auto theirs = spandsp_receive(audio);
        cid_test::tool_host host;
        host.feed(audio);
        const auto ours = cid_test::dtmf_of(host.finish());
        ASSERT_EQ(theirs.size(), 1u);
        ASSERT_EQ(ours.size(), 1u);
        EXPECT_EQ(ours[0].keys, theirs[0].first);
        const vornak_cid::field* number =
            vornak_cid::find_field(ours[0].fields, field_kind::number);
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->text, theirs[0].second);
    }
}

}  // namespace
