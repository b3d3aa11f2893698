/*
 * Puts the tool, its separate parts and spandsp's receivers behind one interface, so that a
 * benchmark can choose by name and feed them identical frames. make_stage turns a name into an
 * object whose constructor does the set-up, which keeps that work out of the frame loop. Each
 * frame() call then runs the receiver on 160 samples and discards what it finds, while the
 * receiver's state carries over to the next call. stage_names and make_stage hold the same names
 * separately and must be changed together.
 */
#include "stages.h"

#include <span>
#include <stdexcept>

#include <benchmark/benchmark.h>

#include "dsp/agc.h"
#include "dsp/cid_decoder.h"
#include "dsp/dtmf_decoder.h"
#include "vornak_cid.h"
#include "vornak_ktool.h"

extern "C" {
#include <spandsp.h>
}

namespace bench {

namespace {

constexpr int frame_samples = vornak::frame_samples;

// Answers the levelling question with a fixed value and drops every report, so little beyond the
// tool's own work is measured.
class quiet_sink final : public IKivoToolSink {
public:
    explicit quiet_sink(int32_t bypass) : bypass_(bypass) {}
    int32_t query_gain_bypass() override { return bypass_; }
    void on_dtmf_digit(uint32_t) override {}
    void on_cid_carrier() override {}
    void on_cid_byte(uint32_t) override {}

private:
    int32_t bypass_;
};

// The tool through its public interface, as a host drives it; bypass: the host answers the
// plug-in question with "do not level".
class whole_tool final : public stage {
public:
    explicit whole_tool(bool bypass)
        : sink_(bypass ? 1 : 0), tool_(create_vornak_ktool(&sink_, 0)) {
        // Sent before the first frame, so that the sink's answer about levelling belongs to set-up
        // and not to the frames being measured.
        tool_->handle_event(1);
    }
    ~whole_tool() override { tool_->release(); }
    void frame(int16_t* samples) override {
        // The length here is in bytes, two per sample, whereas the spandsp calls below take a
        // count of samples.
        tool_->handle_record_wave(samples, vornak::frame_bytes);
    }

private:
    // Declared before tool_ because its address goes into the tool's creation; it also outlives
    // the release in the destructor.
    quiet_sink sink_;
    IKivoTool* tool_;
};

class fsk_only final : public stage {
public:
    fsk_only() { demodulator_.reset(); }
    void frame(int16_t* samples) override { demodulator_.process_frame(samples); }

private:
    vornak::cid_decoder demodulator_;
};

class dtmf_only final : public stage {
public:
    dtmf_only() { detector_.init(); }
    void frame(int16_t* samples) override {
        // The detected digit is written here and dropped, since only the cost of detection
        // matters.
        uint16_t digit = 0;
        detector_.detect_frame(samples, &digit, 0);
    }

private:
    vornak::dtmf_decoder detector_;
};

class agc_only final : public stage {
public:
    agc_only() { state_.agc_reset(); }
    void frame(int16_t* samples) override {
        // Levels the samples in place, so the caller must refill the buffer for each frame or the
        // gain would be applied to audio already levelled.
        vornak::apply_agc_block(state_, samples, frame_samples);
    }

private:
    vornak::agc_state state_{};
};

void ignore_digits(void*, const char*, int) {}
void ignore_bit(void*, int) {}

// Runs either spandsp receiver or both over the same frame. A null pointer marks one that was not
// asked for, and frame() and the destructor skip it.
class spandsp_receivers final : public stage {
public:
    spandsp_receivers(bool dtmf, bool fsk) {
        if (dtmf) {
            dtmf_ = dtmf_rx_init(nullptr, ignore_digits, nullptr);
        }
        if (fsk) {
            fsk_ = fsk_rx_init(nullptr, &preset_fsk_specs[FSK_BELL202], 10, ignore_bit, nullptr);
        }
        // Null counts as a failure only for a receiver that was requested. Without this check
        // frame() would quietly skip it and the figures would cover less work than the stage's
        // name says.
        if ((dtmf && dtmf_ == nullptr) || (fsk && fsk_ == nullptr)) {
            throw std::runtime_error("spandsp receiver init failed");
        }
    }
    ~spandsp_receivers() override {
        if (dtmf_ != nullptr) {
            dtmf_rx_free(dtmf_);
        }
        if (fsk_ != nullptr) {
            fsk_rx_free(fsk_);
        }
    }
    void frame(int16_t* samples) override {
        if (fsk_ != nullptr) {
            fsk_rx(fsk_, samples, frame_samples);
        }
        if (dtmf_ != nullptr) {
            dtmf_rx(dtmf_, samples, frame_samples);
        }
    }

private:
    dtmf_rx_state_t* dtmf_ = nullptr;
    fsk_rx_state_t* fsk_ = nullptr;
};

// vornak_cid's line receiver: every standard at once (both FSK modems, Japan's framing, the
// alerting tones, DTMF), each frame's results taken as a host takes them.
class line_receiver_stage final : public stage {
public:
    void frame(int16_t* samples) override {
        receiver_.samples(std::span<const int16_t>(samples, frame_samples));
        // Takes results until none is left, as one frame may yield several or none. DoNotOptimize
        // keeps the compiler from discarding the reads.
        while (auto r = receiver_.next()) {
            benchmark::DoNotOptimize(r->first_sample);
        }
    }

private:
    vornak_cid::line_receiver receiver_;
};

void ignore_message(void*, const uint8_t*, int) {}

// spandsp's caller-ID receiver for one standard.
class spandsp_adsi final : public stage {
public:
    explicit spandsp_adsi(int standard)
        : rx_(adsi_rx_init(nullptr, standard, ignore_message, nullptr)) {
        if (rx_ == nullptr) {
            throw std::runtime_error("adsi_rx_init failed");
        }
    }
    ~spandsp_adsi() override { adsi_rx_free(rx_); }
    // The object owns rx_, and a copy would free the same receiver twice.
    spandsp_adsi(const spandsp_adsi&) = delete;
    spandsp_adsi& operator=(const spandsp_adsi&) = delete;
    void frame(int16_t* samples) override { adsi_rx(rx_, samples, frame_samples); }

private:
    adsi_rx_state_t* rx_;
};

}  // namespace

// stage_bench registers its benchmarks in this order.
std::vector<std::string> stage_names() {
    return {"whole",
            "bypass",
            "fsk",
            "dtmf",
            "agc",
            "spandsp",
            "spandsp_dtmf",
            "spandsp_fsk",
            "line_receiver",
            "spandsp_adsi",
            "spandsp_adsi_clip",
            "spandsp_adsi_jclip",
            "spandsp_adsi_dtmf"};
}

std::unique_ptr<stage> make_stage(const std::string& name) {
    if (name == "whole" || name == "bypass") {
        // Both names build the same class; the comparison itself supplies the bypass flag.
        return std::make_unique<whole_tool>(name == "bypass");
    }
    if (name == "fsk") {
        return std::make_unique<fsk_only>();
    }
    if (name == "dtmf") {
        return std::make_unique<dtmf_only>();
    }
    if (name == "agc") {
        return std::make_unique<agc_only>();
    }
    if (name == "line_receiver") {
        return std::make_unique<line_receiver_stage>();
    }
    if (name == "spandsp_adsi") {  // Bell 202 (CLASS), the standard the cost is held to
        return std::make_unique<spandsp_adsi>(ADSI_STANDARD_CLASS);
    }
    if (name == "spandsp_adsi_clip") {
        return std::make_unique<spandsp_adsi>(ADSI_STANDARD_CLIP);
    }
    if (name == "spandsp_adsi_jclip") {
        return std::make_unique<spandsp_adsi>(ADSI_STANDARD_JCLIP);
    }
    if (name == "spandsp_adsi_dtmf") {
        return std::make_unique<spandsp_adsi>(ADSI_STANDARD_CLIP_DTMF);
    }
    if (name == "spandsp" || name == "spandsp_dtmf" || name == "spandsp_fsk") {
        // Each part is on unless the name asks for the other one alone: "spandsp" gives true and
        // true, "spandsp_dtmf" true and false, "spandsp_fsk" false and true.
        return std::make_unique<spandsp_receivers>(name != "spandsp_fsk", name != "spandsp_dtmf");
    }
    // A mistyped name ends in an error instead of a null stage that the caller would go on to use.
    throw std::runtime_error("unknown stage " + name);
}

}  // namespace bench
