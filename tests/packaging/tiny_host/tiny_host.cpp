// The smallest host: one tool whose sink feeds a caller-ID receiver, plug-in, a second of
// silence, release. Prints "tiny host: ok".
#include <vornak_cid.h>
#include <vornak_ktool.h>

#include <cstdio>
#include <cstring>

namespace {

class line_sink : public IKivoToolSink {
public:
    vornak_cid::receiver caller_ids;

    int32_t query_gain_bypass() override { return 0; }
    void on_dtmf_digit(uint32_t digit) override { caller_ids.key(digit); }
    void on_cid_carrier() override { caller_ids.carrier(); }
    void on_cid_byte(uint32_t byte) override { caller_ids.byte(byte); }
};

}  // namespace

int main() {
    line_sink sink;
    IKivoTool* tool = create_vornak_ktool(&sink, 0);
    // A new tool starts with one reference, the caller's, which the release() at the end gives
    // back.
    if (tool == nullptr || tool->ref_count() != 1) {
        std::puts("tiny host: no tool");
        return 1;
    }
    // The receiver has no link to the tool's events, so the host reports the plug-in to both.
    sink.caller_ids.line_event(vornak::event_plug_in);
    tool->handle_event(vornak::event_plug_in);
    int16_t frame[vornak::frame_samples] = {};
    for (int i = 0; i < 50; ++i) {
        // The length is in bytes, not samples. end_frame() comes after it, so what the sink passed
        // on during this frame is in before the receiver's clock moves on.
        tool->handle_record_wave(frame, sizeof frame);
        sink.caller_ids.end_frame();
    }
    sink.caller_ids.finish();
    // Silence must yield no message, while the clock still counts all 50 frames.
    if (sink.caller_ids.next() || sink.caller_ids.now() != 50 * vornak_cid::frame_samples) {
        std::puts("tiny host: caller IDs out of silence");
        return 1;
    }
    // The text between the letters, "0123", must come back as the only field.
    const vornak_cid::dtmf_message id = vornak_cid::parse_dtmf_message("A0123C");
    if (std::strchr(vornak_cid::version(), '.') == nullptr || id.fields.size() != 1 ||
        id.fields[0].text != "0123") {
        std::puts("tiny host: the caller-ID library is not itself");
        return 1;
    }
    if (tool->release() != 0) {
        std::puts("tiny host: the tool outlived its last release");
        return 1;
    }
    std::puts("tiny host: ok");
    return 0;
}
