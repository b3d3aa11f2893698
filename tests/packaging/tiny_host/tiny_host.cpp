// The smallest host: one tool, plug-in, a second of silence, release. Prints "tiny host: ok".
#include <vornak_ktool.h>

#include <cstdio>

namespace {

class quiet_sink : public IKivoToolSink {
public:
    int32_t query_gain_bypass() override { return 0; }
    void on_dtmf_digit(uint32_t) override {}
    void on_cid_carrier() override {}
    void on_cid_byte(uint32_t) override {}
};

}  // namespace

int main() {
    quiet_sink sink;
    IKivoTool* tool = create_vornak_ktool(&sink, 0);
    if (tool == nullptr || tool->ref_count() != 1) {
        std::puts("tiny host: no tool");
        return 1;
    }
    tool->handle_event(vornak::event_plug_in);
    int16_t frame[vornak::frame_samples] = {};
    for (int i = 0; i < 50; ++i) {
        tool->handle_record_wave(frame, sizeof frame);
    }
    if (tool->release() != 0) {
        std::puts("tiny host: the tool outlived its last release");
        return 1;
    }
    std::puts("tiny host: ok");
    return 0;
}
