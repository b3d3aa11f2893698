// The stages that stage_bench times and counts: the whole tool as a host drives it (levelling on
// or off), each of its three stages on its own, and spandsp's two receivers, apart and together;
// and vornak_cid's line receiver beside spandsp's caller-ID receiver (adsi_rx) for each of its
// standards.
// Each stage object owns its state for the whole run and takes one 160-sample frame at a time.
#ifndef VORNAK_BENCH_STAGES_H
#define VORNAK_BENCH_STAGES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

class stage {
public:
    virtual ~stage() = default;
    // One frame, which the stage may level in place.
    virtual void frame(int16_t* samples) = 0;
};

// whole, bypass, fsk, dtmf, agc, spandsp, spandsp_dtmf, spandsp_fsk, line_receiver,
// spandsp_adsi (Bell 202), spandsp_adsi_clip, spandsp_adsi_jclip, spandsp_adsi_dtmf.
std::vector<std::string> stage_names();
std::unique_ptr<stage> make_stage(const std::string& name);

}  // namespace bench

#endif
