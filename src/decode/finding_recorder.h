// The sink the decoding session gives each tool: it answers the levelling question and turns the
// tool's reports into findings on a timeline, handing each to a listener as soon as it is
// complete.
// A caller-ID receiver makes FSK messages of the bytes (a carrier, an event that resets the
// demodulator, half a second without a byte, or the end of the input closes what is pending)
// and DTMF caller IDs of the keys; keys pressed one after another are also gathered into
// strings. The host tells it the frame it is about to hand over and every event before handing
// it on. One recorder per tool, used on one thread.
#ifndef VORNAK_DECODE_FINDING_RECORDER_H
#define VORNAK_DECODE_FINDING_RECORDER_H

#include <cstdint>
#include <optional>
#include <vector>

#include "decode/findings.h"
#include "vornak_cid.h"
#include "vornak_ktool.h"

namespace vornak_decode {

// A key string ends when another finding comes between two keys or when they are further apart
// than this (3 s): an account number typed now and a PIN typed later are two strings.
inline constexpr int64_t key_gap_frames = 150;

// Characters of one caller-ID burst follow each other within milliseconds; after this long
// (0.5 s) without one the burst is over, and what it left open is shown without waiting for
// the next carrier or event, which on a live line may be a call away.
inline constexpr int64_t byte_gap_frames = 25;

class finding_recorder : public IKivoToolSink {
public:
    finding_recorder(bool gain_bypass, finding_listener& listener)
        : gain_bypass_(gain_bypass), listener_(listener) {}

    // The host is about to hand the tool this frame, or an event before it. Closes a key string
    // or caller-ID bytes that have gone quiet for too long.
    void set_frame(int64_t frame);
    // The host is about to hand the tool this event.
    void on_event(uint32_t code);
    // The input has ended: closes whatever is pending.
    void finish();

    int32_t query_gain_bypass() override { return gain_bypass_ ? 1 : 0; }
    void on_dtmf_digit(uint32_t digit) override;
    void on_cid_carrier() override;
    void on_cid_byte(uint32_t byte) override;

private:
    void add(const finding& f);  // any finding but a key: ends the key string first
    void close_keys();
    void take_caller_ids();  // what the receiver has yielded

    bool gain_bypass_;
    finding_listener& listener_;
    int64_t frame_ = 0;
    vornak_cid::receiver caller_ids_{
        vornak_cid::timing{.fsk_byte_gap = byte_gap_frames * vornak_cid::frame_samples}};
    std::optional<finding> keys_;  // the key string being gathered
};

}  // namespace vornak_decode

#endif
