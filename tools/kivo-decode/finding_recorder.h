// The sink kivo-decode gives each tool: it answers the levelling question and turns the tool's
// reports into findings on a timeline, handing each to a listener as soon as it is complete.
// Caller-ID bytes are gathered into messages (a carrier, an event that resets the demodulator,
// half a second without a byte, or the end of the input closes what is pending), keys pressed
// one after another into strings. The host tells it the frame it is about to hand over and
// every event before handing it on. One recorder per tool, used on one thread.
#ifndef KIVO_DECODE_FINDING_RECORDER_H
#define KIVO_DECODE_FINDING_RECORDER_H

#include <cstdint>
#include <optional>
#include <vector>

#include "caller_id_message.h"
#include "findings.h"
#include "vornak_ktool.h"

namespace kivo_decode {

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
    void close_bytes();
    void add_piece(message_assembler::piece piece);

    bool gain_bypass_;
    finding_listener& listener_;
    int64_t frame_ = 0;
    message_assembler assembler_;
    std::optional<int64_t> last_byte_frame_;  // while bytes are pending
    std::optional<finding> keys_;             // the key string being gathered
};

}  // namespace kivo_decode

#endif
