// Caller-ID messages from the bytes the tool reports, in two steps. message_assembler cuts the
// byte stream into messages (type, length, that many data bytes, checksum); parse_message checks
// the checksum and decodes the single-message (SDMF) and multiple-message (MDMF) layouts that the
// Bell 202 and V.23 caller-ID systems share into fields. Nothing is hidden: a bad checksum, a
// truncated message or a field that does not fit its form is flagged and its bytes are kept.
#ifndef KIVO_DECODE_CALLER_ID_MESSAGE_H
#define KIVO_DECODE_CALLER_ID_MESSAGE_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kivo_decode {

enum class message_layout { sdmf, mdmf, unknown };

enum class field_kind {
    date_time,
    number,
    called_number,
    number_absent,  // the reason why no number is given
    name,
    name_absent,  // the reason why no name is given
    message_waiting,
    unknown,
};

enum class checksum_state { ok, bad, missing };

struct date_time {
    int month;
    int day;
    int hour;
    int minute;
    bool operator==(const date_time&) const = default;
};

struct cid_field {
    uint8_t parameter = 0;  // MDMF parameter type; 0 for the fields of an SDMF message
    field_kind kind = field_kind::unknown;
    std::vector<uint8_t> body;
    // What the field says, for people: "14 March 09:26", "5550123", "private". Bytes outside
    // printable ASCII are written \xNN. For an unknown or invalid field, the body in hex.
    std::string text;
    std::optional<date_time> when;  // date_time fields that hold a valid date and time
    // False when the body does not have the field's form: among others a number with a
    // character other than 0-9 * # +, a name with one outside printable ASCII.
    bool valid = true;
};

struct cid_message {
    std::vector<uint8_t> bytes;  // everything received for the message, type byte first
    uint8_t type = 0;
    message_layout layout = message_layout::unknown;
    std::string description;   // "SDMF caller ID", "MDMF call setup", ...
    int declared_length = -1;  // the length byte; -1 when it never arrived
    bool complete = false;     // every declared byte and the checksum arrived
    checksum_state checksum = checksum_state::missing;
    uint8_t checksum_received = 0;
    uint8_t checksum_expected = 0;  // the byte that makes the message sum to 0 modulo 256
    std::vector<cid_field> fields;
    std::vector<std::string> problems;  // faults of structure, in plain words
};

// Decodes the bytes of one message, complete or not. Bytes beyond the declared length and its
// checksum are not part of the message and must not be passed.
cid_message parse_message(std::span<const uint8_t> bytes);

// Byte stream to messages. A message starts with the first byte after a flush (the caller
// flushes when the tool finds a carrier, when an event resets its demodulator, and at the end
// of the input) and ends with its checksum; bytes after that and before the next flush are
// stray (line noise decoded as characters) and are kept apart.
class message_assembler {
public:
    struct piece {
        std::vector<uint8_t> bytes;
        bool stray = false;  // bytes outside any message
        int64_t first_frame = 0;
        int64_t last_frame = 0;
    };

    // Takes one byte that arrived in the given frame; returns the message when the byte
    // completed one.
    std::optional<piece> push(uint8_t byte, int64_t frame);
    // Ends what is pending: an unfinished message or the stray bytes after the last message.
    std::optional<piece> flush();

private:
    enum class state { idle, in_message, after_message };
    state state_ = state::idle;
    piece pending_;
};

// The bytes as "80 21 01 08", for people and for JSON.
std::string hex_bytes(std::span<const uint8_t> bytes);

}  // namespace kivo_decode

#endif
