// vornak_cid: caller IDs from what a vornak_ktool tool reports, for hosts.
//
// A receiver, one per line, is fed what the tool's sink receives (carrier found, caller-ID bytes,
// confirmed keys), the line events the host hands the tool and the passing of time, and yields
// whole caller IDs: FSK messages (the single and multiple data message layouts of the North
// American and European systems) split into their parameters with the checksum verdict, and
// caller IDs sent as DTMF keys before the first ring. The two parsers are also there on their own,
// for a host that collects the bytes or keys itself. Nothing is hidden: a broken message comes out
// with a verdict and every byte or key that arrived. A line receiver listens to the line's raw
// audio itself, beside the tool, and finds what the tool by its design does not: alerting
// signals, caller IDs without a channel seizure or off hook, Japan's DLE-framed messages.
//
// Standard library only. No threads, no locks and no calls out: a receiver belongs to one thread
// at a time. Times are sample counts at 8000 Hz. Calls never throw, except std::bad_alloc when
// memory runs out. The structures' layout is part of the library's binary interface; the SONAME
// changes with it.
#ifndef VORNAK_CID_H
#define VORNAK_CID_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// VORNAK_CID_STATIC: the host links the static library (needed on Windows only).
#if defined(_WIN32)
#if defined(VORNAK_CID_STATIC)
#define VORNAK_CID_API
#elif defined(VORNAK_CID_BUILDING)
#define VORNAK_CID_API __declspec(dllexport)
#else
#define VORNAK_CID_API __declspec(dllimport)
#endif
#else
#define VORNAK_CID_API __attribute__((visibility("default")))
#endif

namespace vornak_cid {

// The library's version, "MAJOR.MINOR.PATCH"; MAJOR is the number in its SONAME.
VORNAK_CID_API const char* version();

inline constexpr int64_t sample_rate = 8000;
inline constexpr int64_t frame_samples = 160;  // one 20 ms frame, as the tool takes it

// ---- Fields, shared by both kinds of caller ID ----

enum class field_kind : uint8_t {
    date_time,             // MMDDHHMM
    number,                // the calling number
    called_number,         // the number that was called (dialable number in North America)
    number_absent,         // why no number is given (absence holds the reason)
    redirection_reason,    // why the call was forwarded (North America)
    call_qualifier,        // "long distance" (North America)
    name,                  // the calling name
    name_absent,           // why no name is given (absence holds the reason)
    message_waiting,       // the message-waiting indicator, "on" or "off"
    complementary_number,  // a second calling number (Europe)
    call_type,             // voice, ring-back when free, ... (Europe)
    message_count,         // the number of messages waiting (Europe)
    forwarded_call_type,   // on busy, on no reply, unconditional, ... (Europe)
    redirecting_number,    // the number that forwarded the call
    unknown,               // a parameter the library does not know: its bytes only
};

enum class absence_reason : uint8_t {
    none,           // not a field of absence
    unavailable,    // the network does not know the number or name ("unavailable")
    withheld,       // the caller withheld it ("private")
    international,  // the call came from abroad ("international")
    // Japan's further reasons: a coin or card telephone ("public telephone"), a service that does
    // not carry the number ("service conflict").
    public_telephone,
    service_conflict,
};

struct date_time {
    int month;
    int day;
    int hour;
    int minute;
    bool operator==(const date_time&) const = default;
};

struct field {
    // The MDMF parameter type; 0 for the fields of an SDMF message; for a DTMF caller ID the key
    // that opens the field ('A', 'B' or 'D'; 0 for keys before the first of them).
    uint8_t parameter = 0;
    field_kind kind = field_kind::unknown;
    std::vector<uint8_t> body;  // the field's bytes; for DTMF its keys as characters
    // What the field says, for people: "14 March 09:26", "5550123", "private". Bytes outside
    // printable ASCII are written \xNN. For an unknown or invalid field, the body in hex.
    std::string text;
    std::optional<date_time> when;                  // a valid date and time
    absence_reason absence = absence_reason::none;  // a valid reason for an absence
    // False when the body does not have the field's form: among others a number with a
    // character other than 0-9 * # + (FSK) or a key other than a digit (DTMF), a name with one
    // outside printable ASCII, a date that is no date, a code that no table holds.
    bool valid = true;
};

// The first field of that kind, or null.
inline const field* find_field(std::span<const field> fields, field_kind kind) {
    for (const field& f : fields) {
        if (f.kind == kind) {
            return &f;
        }
    }
    return nullptr;
}

// What became of a message, whichever kind.
enum class verdict : uint8_t {
    ok,             // whole, checksum right (FSK), every part where it belongs
    bad_checksum,   // FSK: whole, but the checksum does not match: some byte is wrong
    incomplete,     // cut short: FSK bytes stopped before the checksum, DTMF keys before the end
    bad_structure,  // whole and checksum right, but its parts do not fit (see problems)
};

// ---- FSK messages: type, length, data, checksum ----

enum class fsk_layout : uint8_t { sdmf, mdmf, unknown };
enum class checksum_state : uint8_t { ok, bad, missing };

struct fsk_message {
    std::vector<uint8_t> bytes;  // everything received for the message, type byte first
    uint8_t type = 0;
    fsk_layout layout = fsk_layout::unknown;
    std::string description;   // "SDMF caller ID", "MDMF call setup", ...
    int declared_length = -1;  // the length byte; -1 when it never arrived
    bool complete = false;     // every declared byte and the checksum arrived
    checksum_state checksum = checksum_state::missing;
    uint8_t checksum_received = 0;
    uint8_t checksum_expected = 0;  // the byte that makes the message sum to 0 modulo 256
    verdict outcome = verdict::incomplete;
    std::vector<field> fields;
    std::vector<std::string> problems;  // faults of structure, in plain words
};

// Decodes the bytes of one message, complete or not. Bytes beyond the declared length and its
// checksum are not part of the message: they are reported as a problem and not decoded.
VORNAK_CID_API fsk_message parse_fsk_message(std::span<const uint8_t> bytes);

// ---- DTMF caller IDs: keys from a start key to an end key ----

// How the keys of a DTMF caller ID ended.
enum class dtmf_end : uint8_t {
    end_key,        // with C or #: the message is whole
    key_gap,        // the next key did not come in time
    line_event,     // a line event came first (ringing, off hook, ...)
    too_many_keys,  // longer than any caller ID
    cut_off,        // the input ended, or the keys handed to parse_dtmf_message stop there
};

struct dtmf_message {
    std::string keys;  // every key, start key first: "A0123456789C"
    dtmf_end end = dtmf_end::end_key;
    verdict outcome = verdict::incomplete;
    std::vector<field> fields;
    std::vector<std::string> problems;  // faults of structure, in plain words
};

// Decodes one caller ID from its keys ("0"-"9", "A"-"D", "*", "#"). The forms:
//   A<number>[D<redirecting number>][B<code>]C  and  B<code>C  with the codes 00 (number
//     unavailable) and 10 (withheld);
//   D<number>C  (the calling number when there is no A or B field);
//   A<number>#  and  D1#, D2#, D3#  (number withheld, international, unavailable).
// Keys after the first end key are a problem and are not decoded.
VORNAK_CID_API dtmf_message parse_dtmf_message(std::string_view keys);

// Names for programs and files: "date_time", "number_absent", "bad_checksum", "key_gap", "ok",
// "missing", ... (the enumerators' own names); "unknown" for a value outside the enumeration.
VORNAK_CID_API const char* name_of(field_kind kind);
VORNAK_CID_API const char* name_of(absence_reason reason);
VORNAK_CID_API const char* name_of(verdict outcome);
VORNAK_CID_API const char* name_of(dtmf_end end);
VORNAK_CID_API const char* name_of(checksum_state state);

// The key of a digit code as the tool reports it (0-9, 10-13 A-D, 14 *, 15 #); '?' otherwise.
VORNAK_CID_API char key_char(uint32_t code);

// The bytes as "80 21 01 08", for people and for JSON.
VORNAK_CID_API std::string hex_bytes(std::span<const uint8_t> bytes);

// ---- The receiver ----

// When the receiver gives up waiting, in samples. Values below the minimum act as the minimum.
struct timing {
    // An FSK message or run of stray bytes ends when no byte comes for longer than this: 200 ms,
    // where at 1200 bit/s a byte takes 8.3 ms and a transmitter leaves at most a few bits between
    // bytes. Minimum 1.
    int64_t fsk_byte_gap = 1600;
    // The keys of a DTMF caller ID come at most this far apart: 500 ms, over three times the
    // period of 70 ms tones with 70 ms pauses as exchanges send them. Minimum 1.
    int64_t dtmf_key_gap = 4000;
    // A DTMF caller ID has at most this many keys, start and end included (two numbers of 20
    // digits, a code, four letters). Minimum 2.
    size_t dtmf_max_keys = 64;
};

// Bytes that came outside any FSK message: line noise that the demodulator took for characters
// after a message, before it heard the line go quiet. A host that wants caller IDs only skips
// them.
struct stray_bytes {
    std::vector<uint8_t> bytes;
};

struct received {
    int64_t first_sample = 0;  // the receiver's clock when the first byte or key came
    int64_t last_sample = 0;   // ... and the last
    std::variant<fsk_message, dtmf_message, stray_bytes> what;
};

// The fields of a caller ID and what became of it, whichever kind; null and nothing for stray
// bytes.
inline const std::vector<field>* fields_of(const received& r) {
    if (const auto* m = std::get_if<fsk_message>(&r.what)) {
        return &m->fields;
    }
    if (const auto* m = std::get_if<dtmf_message>(&r.what)) {
        return &m->fields;
    }
    return nullptr;
}
inline std::optional<verdict> outcome_of(const received& r) {
    if (const auto* m = std::get_if<fsk_message>(&r.what)) {
        return m->outcome;
    }
    if (const auto* m = std::get_if<dtmf_message>(&r.what)) {
        return m->outcome;
    }
    return std::nullopt;
}

// One per line. Feed it everything the sink receives, every line event the host hands the tool,
// and the end of each frame; take what it yields after each frame (or whenever convenient).
//
// FSK: a message starts with the first byte after a carrier notice (or after an event that
// resets the tool's demodulator: plug-in, ringing, off hook, ring cancelled) and ends with its
// checksum, or when the bytes stop (timing::fsk_byte_gap) or such an event or a carrier notice
// comes first. Bytes after a message and before the next carrier notice are stray.
//
// DTMF: a caller ID starts with A, B or D confirmed while the line is not off hook and ends with
// C or #; keys too far apart, too many keys, a line event or the end of the input end it early
// (verdict incomplete). Other keys, and every key while off hook, are ordinary keys and ignored.
//
// A receiver that was moved from ignores everything and yields nothing.
class VORNAK_CID_API receiver {
public:
    explicit receiver(const timing& limits = {});
    ~receiver();
    receiver(receiver&&) noexcept;
    receiver& operator=(receiver&&) noexcept;
    receiver(const receiver&) = delete;
    receiver& operator=(const receiver&) = delete;

    // What the sink receives, as it comes, each taken at the receiver's clock.
    void carrier();                               // on_cid_carrier
    void byte(uint32_t value);                    // on_cid_byte: the low 8 bits
    void bytes(std::span<const uint8_t> values);  // bytes a host collected, all at once
    void key(uint32_t code);                      // on_dtmf_digit: 0-15, others ignored
    // An event the host hands the tool (1 plug-in to 7 ring cancelled, as handle_event takes
    // them); the tool ignores other codes, and so does the receiver.
    void line_event(uint32_t code);

    // The clock: the sample count at which the current frame starts. end_frame moves it on by
    // one frame; advance_to sets it (a time before the current one is ignored). Either ends what
    // has waited too long.
    void end_frame();
    void advance_to(int64_t sample);
    int64_t now() const;

    // The input has ended: ends whatever is open.
    void finish();

    // What the receiver yields, oldest first; nothing when there is nothing new. At most 64
    // results wait: when a 65th comes, the oldest is dropped and counted.
    std::optional<received> next();
    size_t waiting() const;
    uint64_t dropped() const;

private:
    struct state;
    std::unique_ptr<state> state_;
};

// ---- Japan's caller ID: DLE-framed, 7 data bits with even parity, CRC-16 ----

struct japanese_message {
    // Every character as it came, its parity bit (the eighth) included: DLE SOH, the header,
    // DLE STX, type, length, the parameters (a DLE in them doubled), DLE ETX, the CRC low byte
    // first.
    std::vector<uint8_t> bytes;
    uint8_t header = 0;        // the header code after DLE SOH (7 bits); 0x07 as sent
    uint8_t type = 0;          // the message type after DLE STX (7 bits); 0x40 a caller ID
    std::string description;   // "caller ID", "unknown message type 0x41"
    int declared_length = -1;  // the length character; -1 when it never arrived
    bool complete = false;     // DLE ETX and both CRC characters arrived
    // Parity over the characters from DLE SOH to DLE ETX: ok when every one has an even number
    // of ones, bad when parity_errors of them do not, missing when none came.
    checksum_state parity = checksum_state::missing;
    size_t parity_errors = 0;
    // CRC-16 (x^16 + x^12 + x^5 + 1, bits in the order they are sent, starting from 0) over the
    // characters as sent, parity bits included, from the header to DLE ETX. Where a DLE was
    // doubled, a CRC that leaves the added DLE out is accepted as well.
    checksum_state crc = checksum_state::missing;
    uint16_t crc_received = 0;
    uint16_t crc_expected = 0;
    // ok: parity and CRC right and every part where it belongs; bad_checksum: a parity error or
    // a wrong CRC; incomplete, bad_structure as for FSK messages.
    verdict outcome = verdict::incomplete;
    // The parameters: 0x01 date and time, 0x02 number, 0x04 reason for the absence of the number
    // (O, P, C or S), 0x07 name, 0x08 reason for the absence of the name, 0x09 the number that
    // was called; others unknown, with their bytes. Bodies without their parity bits.
    std::vector<field> fields;
    std::vector<std::string> problems;
};

// Decodes one message from its characters as they came (DLE SOH first, parity bits in place),
// complete or not. Characters after the CRC are a problem and are not decoded.
VORNAK_CID_API japanese_message parse_japanese_message(std::span<const uint8_t> characters);

// ---- The line receiver: caller IDs from the line's own audio ----

enum class fsk_modem : uint8_t {
    bell202,  // mark 1200 Hz, space 2200 Hz (North America, parts of Asia)
    v23,      // mark 1300 Hz, space 2100 Hz (Europe, Japan)
};

enum class character_format : uint8_t {
    eight_data_bits,              // SDMF and MDMF
    seven_data_bits_even_parity,  // Japan
};

// How an FSK message came over the line.
struct fsk_reception {
    fsk_modem modem = fsk_modem::bell202;  // told by the mark tone
    bool seizure = false;   // alternating bits (the channel seizure) came before the marks
    bool off_hook = false;  // the line was off hook when the carrier began (line events)
    character_format format = character_format::eight_data_bits;
    uint8_t stop_bits = 1;  // the fewest stop bits between two characters of the message
    // When the check failed as received, the receiver tries other decisions for the weakest
    // bits (at most 15 alternatives for the 8-bit checksum, 255 for Japan's parity and CRC,
    // and none when more near-even decisions than twice the bits it turns over make any fix a
    // guess) and keeps one only if it passes the check and the message then has nothing wrong.
    // retries: the alternatives tried; corrected_bits: how many bits the one kept differs in (0:
    // the message is as received).
    uint32_t retries = 0;
    uint32_t corrected_bits = 0;
    // Data-bit decisions nearer even than a quarter of the full margin: the more there are, the
    // less a passing checksum proves (an 8-bit sum misses two errors that cancel).
    uint32_t doubtful_bits = 0;
};

struct line_fsk_message {
    fsk_reception reception;
    fsk_message message;  // as parse_fsk_message decodes it
};

struct line_japanese_message {
    fsk_reception reception;
    japanese_message message;
};

// Signals that tell the terminal a caller ID is coming.
enum class alert_kind : uint8_t {
    // 2130 Hz with 2750 Hz: ETSI's dual-tone alerting signal (DT-AS), the UK's tone alert and
    // North America's CPE alerting signal (CAS) of the call-waiting caller ID. Taken at
    // 2130 Hz and 2750 Hz within 1.1 %, 70 to 115 ms, each tone -44 dBm0 or more, twist within
    // 7 dB.
    dual_tone,
    // 440 Hz, the subscriber alerting signal (SAS) of call waiting: within 1.5 % from start to
    // end, 80 ms to 1.1 s, -44 dBm0 or more, the tone holding at least 90 % of the power.
    subscriber_alerting,
    // A ringing event that a ring cancel follows 180 to 320 ms later: ETSI's ring-pulse alerting
    // signal (RP-AS), seen in the line events (no tones).
    ring_pulse,
};

struct alert_tone {
    double hz = 0;    // the tone's nominal frequency
    double dbm0 = 0;  // its level, measured
};

struct alert_signal {
    alert_kind kind = alert_kind::dual_tone;
    bool off_hook = false;              // the line was off hook (type 2: call waiting)
    int64_t duration = 0;               // samples
    std::array<alert_tone, 2> tones{};  // the first tone_count are measured
    uint8_t tone_count = 0;
};

// The terminal's answer to a CAS off hook: a DTMF key A to D (D usually, A for ADSI terminals)
// that starts within 150 ms of the CAS's end.
struct acknowledgement {
    char key = 'D';
    int64_t delay = 0;     // samples from the end of the CAS to the start of the key
    int64_t duration = 0;  // samples
};

enum class dtmf_form : uint8_t {
    start_key,         // the forms parse_dtmf_message takes: A, B or D first
    number_then_hash,  // the number and # with no start key, before the first ring
};

struct line_dtmf_message {
    dtmf_form form = dtmf_form::start_key;
    dtmf_message message;
};

struct line_result {
    // The sample count, from the first sample the receiver took, where it begins and ends: for
    // an FSK message from the start of the channel seizure or of the marks to the end of the last
    // character; for keys from the start of the first to the end of the last.
    int64_t first_sample = 0;
    int64_t last_sample = 0;
    std::variant<alert_signal, acknowledgement, line_fsk_message, line_japanese_message,
                 line_dtmf_message, stray_bytes>
        what;
};

// The fields of a caller ID and what became of it; null and nothing for alerts,
// acknowledgements and stray bytes.
inline const std::vector<field>* fields_of(const line_result& r) {
    if (const auto* m = std::get_if<line_fsk_message>(&r.what)) {
        return &m->message.fields;
    }
    if (const auto* m = std::get_if<line_japanese_message>(&r.what)) {
        return &m->message.fields;
    }
    if (const auto* m = std::get_if<line_dtmf_message>(&r.what)) {
        return &m->message.fields;
    }
    return nullptr;
}
inline std::optional<verdict> outcome_of(const line_result& r) {
    if (const auto* m = std::get_if<line_fsk_message>(&r.what)) {
        return m->message.outcome;
    }
    if (const auto* m = std::get_if<line_japanese_message>(&r.what)) {
        return m->message.outcome;
    }
    if (const auto* m = std::get_if<line_dtmf_message>(&r.what)) {
        return m->message.outcome;
    }
    return std::nullopt;
}

// "bell202", "v23"; "eight_data_bits", ...; "dual_tone", "subscriber_alerting", "ring_pulse";
// "start_key", "number_then_hash"; "unknown" outside the enumeration.
VORNAK_CID_API const char* name_of(fsk_modem modem);
VORNAK_CID_API const char* name_of(character_format format);
VORNAK_CID_API const char* name_of(alert_kind kind);
VORNAK_CID_API const char* name_of(dtmf_form form);

// One per line, fed the line's raw audio (before the tool levels it) and, if the host has them,
// the line events; it needs no tool. It listens for every standard at once:
// - FSK at 1200 bit/s, Bell 202 and V.23 tones, on hook and off hook, with or without a channel
//   seizure (a run of marks is enough), 8 data bits or 7 with even parity, one stop bit or
//   more. Characters are timed from their start bits and the transmitter's bit clock, never
//   from the crossings inside them. A message starts with a character that holds a type the
//   parsers know (SDMF, MDMF, or DLE for Japan) after at least one 12.75 ms block of pure mark
//   tone, and ends with its checksum (SDMF, MDMF) or its CRC (Japan), or when no character comes
//   for timing::fsk_byte_gap; characters that follow it come out as stray bytes (at most 32).
//   A message that passes its check comes out as soon as it is whole; one that fails, when the
//   characters stop (after the retries, see fsk_reception).
// - The alerting signals above, and the acknowledgement that answers a CAS off hook.
// - DTMF caller IDs: as receiver takes them (A, B or D first, while not off hook), and the
//   number and # alone where a ringing event follows within 3 s and none came in the 6 s before
//   its first key.
// The line events (1 to 7, as the tool takes them) tell on hook from off hook and ringing;
// without them the line counts as on hook and idle. An event acts at the receiver's clock: what
// the audio so far holds may come out after it (the receiver works in blocks of 102 samples, and
// reports a key or an alert once it has ended). Memory is taken at construction and when a
// result is made, never per sample; quiet stretches cost next to nothing. The clock is the
// count of samples taken.
//
// A receiver that was moved from ignores everything and yields nothing.
class VORNAK_CID_API line_receiver {
public:
    explicit line_receiver(const timing& limits = {});
    ~line_receiver();
    line_receiver(line_receiver&&) noexcept;
    line_receiver& operator=(line_receiver&&) noexcept;
    line_receiver(const line_receiver&) = delete;
    line_receiver& operator=(const line_receiver&) = delete;

    // The line's audio at 8000 Hz, any number of samples at a time.
    void samples(std::span<const int16_t> audio);
    // A line event at the current clock (1 plug-in to 7 ring cancelled); other codes are
    // ignored.
    void line_event(uint32_t code);
    // The input has ended: what the last samples complete comes out, and whatever is open ends.
    void finish();
    int64_t now() const;

    // What the receiver found, oldest first. At most 64 results wait: when a 65th comes, the
    // oldest is dropped and counted.
    std::optional<line_result> next();
    size_t waiting() const;
    uint64_t dropped() const;

private:
    struct state;
    std::unique_ptr<state> state_;
};

}  // namespace vornak_cid

#endif
