/*
 * Turns the findings of one input into aligned lines for reading. add() looks at which kind a
 * finding holds, builds its lines in a local string and hands them to the output in one call. The
 * caller-ID kinds go through a helper of their own for the message and its fields, then through
 * add_provenance() for what is known of the receivers. Detail lines are indented by the width of
 * the line's lead, so they stay aligned when a channel column is present. begin() has to come
 * before add(), because it decides whether there is such a column.
 */
#include "text_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>

#include "decode/events_file.h"
#include "decode/finding_objects.h"
#include "output_formats.h"

namespace kivo_decode {

using namespace vornak_decode;

namespace {

using vornak_cid::checksum_state;
using vornak_cid::field_kind;
using vornak_cid::hex_bytes;

// Limits only the bytes printed for a stray run; the count on the same line is the full one.
constexpr size_t stray_bytes_shown = 16;

// The result is cut at 255 characters, so text of open length, such as keys, names and hex dumps,
// is joined with + instead of being passed through here. The values reach a C variadic function: a
// std::string has to be given as c_str(), and each type has to fit its conversion.
std::string format(const char* pattern, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// Gives 11 characters for times below 100000 s: 12.5 s becomes "   12.500  ". Longer times widen
// the column, and the detail lines follow because their indent is measured from the finished lead.
std::string time_column(int64_t frame) {
    return format("%9.3f  ", frame_seconds(frame));
}

// Returns nullptr for a kind without a name of its own, which field_line() replaces with a general
// label. Present and absent numbers share a label, as do names; field_line() marks the absent ones
// in the value.
const char* field_label(const vornak_cid::field& field) {
    switch (field.kind) {
        case field_kind::date_time:
            return "date and time";
        case field_kind::number:
        case field_kind::number_absent:
            return "number";
        case field_kind::called_number:
            return "called number";
        case field_kind::redirection_reason:
            return "forwarded";
        case field_kind::call_qualifier:
            return "call qualifier";
        case field_kind::name:
        case field_kind::name_absent:
            return "name";
        case field_kind::message_waiting:
            return "message waiting";
        case field_kind::complementary_number:
            return "second number";
        case field_kind::call_type:
            return "call type";
        case field_kind::message_count:
            return "messages";
        case field_kind::forwarded_call_type:
            return "forwarded call";
        case field_kind::redirecting_number:
            return "redirected from";
        case field_kind::unknown:
            break;
    }
    return nullptr;
}

// Pads the label to 17 characters so that the values line up below each other. An unnamed field is
// "data" in a DTMF message or when its parameter is 0; otherwise it shows its parameter, so 0x0b
// gives "parameter 0x0b".
std::string field_line(const vornak_cid::field& field, bool dtmf = false) {
    const char* known = field_label(field);
    const std::string label = known != nullptr ? known
                              : dtmf || field.parameter == 0
                                  ? std::string("data")
                                  : format("parameter 0x%02x", field.parameter);
    std::string value = field.text;
    if (field.kind == field_kind::number_absent || field.kind == field_kind::name_absent) {
        value = "absent: " + value;
    }
    if (!field.valid) {
        // DTMF fields hold keys, which read as they are.
        value += dtmf ? std::string(" (invalid)") : " (invalid: " + hex_bytes(field.body) + ")";
    }
    return format("%-17s", label.c_str()) + value;
}

// A missing checksum reads as an incomplete message, not as a bad one. Only a bad one shows both
// values, the received one first.
std::string checksum_text(const vornak_cid::fsk_message& m) {
    switch (m.checksum) {
        case checksum_state::ok:
            return "checksum ok";
        case checksum_state::bad:
            return format("checksum BAD (0x%02x, expected 0x%02x)", m.checksum_received,
                          m.checksum_expected);
        case checksum_state::missing:
            break;
    }
    return "INCOMPLETE";
}

// The two counts under the names the JSON objects give them: the length the message declares
// (its length byte: the bytes between that and the checksum), and the bytes received for it
// (type, length, data and checksum, or as far as they came).
std::string counts_text(const vornak_cid::fsk_message& m) {
    // A negative declared length means that there is none to show, and the part is left out. A
    // message declaring 20 bytes and received in full gives "length 20, 23 bytes received, ":
    // type, length and checksum add three. The trailing comma leads on to the checksum text.
    const std::string length =
        m.declared_length >= 0 ? format("length %d, ", m.declared_length) : std::string();
    return length + std::to_string(m.bytes.size()) +
           (m.bytes.size() == 1 ? " byte received, " : " bytes received, ");
}

void add_message(std::string& out, const std::string& lead, const vornak_cid::fsk_message& m) {
    // "caller ID  " takes 11 characters, and two more set the details in from the description.
    // With an 11-character lead the indent is 24 spaces. add() uses the same sum for the
    // provenance lines, so the two must change together.
    const std::string indent(lead.size() + 13, ' ');
    out += lead + "caller ID  " + m.description + format(" (0x%02x), ", m.type) + counts_text(m) +
           checksum_text(m) + "\n";
    for (const vornak_cid::field& field : m.fields) {
        out += indent + field_line(field) + "\n";
    }
    bool faulty = m.checksum != checksum_state::ok;
    for (const std::string& problem : m.problems) {
        // With a bad checksum the first line already gives both values, so a problem that starts
        // with "checksum" would say it twice. The test relies on the wording of the problem texts.
        if (m.checksum != checksum_state::bad || !problem.starts_with("checksum")) {
            out += indent + "! " + problem + "\n";
        }
        // Set for a problem that was left out above as well, so the raw bytes don't depend on what
        // was printed.
        faulty = true;
    }
    for (const vornak_cid::field& field : m.fields) {
        faulty = faulty || !field.valid;
    }
    // Raw bytes whenever something is wrong, so that nothing is hidden behind the decoding.
    if (faulty) {
        out += indent + format("%-17s", "bytes") + hex_bytes(m.bytes) + "\n";
    }
}

// The verdict on the form counts only when the end key came; every other ending is reported as
// incomplete with its cause, whatever the outcome says.
std::string dtmf_state(const vornak_cid::dtmf_message& m) {
    switch (m.end) {
        case vornak_cid::dtmf_end::end_key:
            return m.outcome == vornak_cid::verdict::ok ? "complete" : "BAD FORM";
        case vornak_cid::dtmf_end::key_gap:
            return "INCOMPLETE (the keys stopped)";
        case vornak_cid::dtmf_end::line_event:
            return "INCOMPLETE (a line event came first)";
        case vornak_cid::dtmf_end::too_many_keys:
            return "INCOMPLETE (too many keys)";
        case vornak_cid::dtmf_end::cut_off:
            break;
    }
    return "INCOMPLETE (the recording ends)";
}

// The keys are the raw data and are always on the first line.
void add_dtmf(std::string& out, const std::string& lead, const vornak_cid::dtmf_message& m) {
    const std::string indent(lead.size() + 13, ' ');
    out += lead + "caller ID  DTMF " + m.keys + ", " + dtmf_state(m) + "\n";
    for (const vornak_cid::field& field : m.fields) {
        // The flag keeps the hex dump off invalid fields and labels unnamed ones "data".
        out += indent + field_line(field, true) + "\n";
    }
    for (const std::string& problem : m.problems) {
        out += indent + "! " + problem + "\n";
    }
}

std::string japanese_check_text(const vornak_cid::japanese_message& m) {
    // An incomplete message returns here, before its parity and CRC states are looked at, so
    // neither is reported for it.
    if (!m.complete) {
        return "INCOMPLETE";
    }
    const std::string parity =
        m.parity == checksum_state::ok ? "parity ok" : format("parity BAD (%zu)", m.parity_errors);
    const std::string crc =
        m.crc == checksum_state::ok
            ? "CRC ok"
            : format("CRC BAD (0x%04x, expected 0x%04x)", m.crc_received, m.crc_expected);
    return parity + ", " + crc;
}

std::string japanese_first_line(const vornak_cid::japanese_message& m) {
    const std::string length =
        m.declared_length >= 0 ? format("length %d, ", m.declared_length) : std::string();
    return japanese_description(m) + format(" (0x%02x), ", m.type) + length +
           std::to_string(m.bytes.size()) +
           (m.bytes.size() == 1 ? " byte received, " : " bytes received, ") +
           japanese_check_text(m);
}

void add_japanese(std::string& out, const std::string& lead,
                  const vornak_cid::japanese_message& m) {
    const std::string indent(lead.size() + 13, ' ');
    out += lead + "caller ID  " + japanese_first_line(m) + "\n";
    for (const vornak_cid::field& field : m.fields) {
        out += indent + field_line(field) + "\n";
    }
    // Starts from the overall verdict, since this message has two checks, parity and CRC, where
    // add_message() looks at a single checksum. Unlike there, a listed problem does not by itself
    // bring out the raw bytes.
    bool faulty = m.outcome != vornak_cid::verdict::ok;
    for (const std::string& problem : m.problems) {
        // The parity and CRC verdicts are on the first line already.
        if (!problem.starts_with("CRC ") && !problem.ends_with("with a parity error")) {
            out += indent + "! " + problem + "\n";
        }
    }
    for (const vornak_cid::field& field : m.fields) {
        faulty = faulty || !field.valid;
    }
    if (faulty) {
        out += indent + format("%-17s", "bytes") + hex_bytes(m.bytes) + "\n";
    }
}

const char* found_by_text(found_by source) {
    switch (source) {
        case found_by::tool:
            return "the tool";
        case found_by::line:
            return "the line receiver";
        case found_by::both:
            break;
    }
    return "both receivers";
}

// How an FSK message came, as the line receiver heard it.
std::string reception_text(const vornak_cid::fsk_reception& r) {
    std::string text = r.modem == vornak_cid::fsk_modem::bell202 ? "Bell 202" : "V.23";
    text += r.seizure ? ", channel seizure" : ", marks only";
    text += r.off_hook ? ", off hook" : ", on hook";
    if (r.format == vornak_cid::character_format::seven_data_bits_even_parity) {
        text += ", 7 data bits with even parity";
    }
    // One stop bit goes unmentioned. The braces widen the value to unsigned, as "%u" requires, and
    // would not compile if the conversion could lose anything.
    if (r.stop_bits > 1) {
        text += format(", %u stop bits", unsigned{r.stop_bits});
    }
    // Tries are shown even when they corrected nothing: 1 bit after 3 tries gives "1 bit corrected
    // (3 tries)", no bits after 5 tries gives "5 corrections tried", and zero for both adds
    // nothing.
    if (r.corrected_bits > 0) {
        text += format(", %u %s corrected (%u tries)", r.corrected_bits,
                       r.corrected_bits == 1 ? "bit" : "bits", r.retries);
    } else if (r.retries > 0) {
        text += format(", %u corrections tried", r.retries);
    }
    return text;
}

// A reading of a caller ID on one line, for the other receiver's.
std::string reading_text(const finding& f) {
    if (const auto* m = std::get_if<message_finding>(&f.what)) {
        return m->message.description + format(" (0x%02x), ", m->message.type) +
               counts_text(m->message) + checksum_text(m->message);
    }
    if (const auto* j = std::get_if<japanese_message_finding>(&f.what)) {
        return japanese_first_line(j->message);
    }
    if (const auto* d = std::get_if<dtmf_caller_id_finding>(&f.what)) {
        return "DTMF " + d->message.keys + ", " + dtmf_state(d->message);
    }
    // Findings that are not caller IDs have no reading to show.
    return "";
}

// The span points into the finding and copies nothing, so the finding must outlive it. It is empty
// for DTMF, whose keys reading_text() already shows.
std::span<const uint8_t> reading_bytes(const finding& f) {
    if (const auto* m = std::get_if<message_finding>(&f.what)) {
        return m->message.bytes;
    }
    if (const auto* j = std::get_if<japanese_message_finding>(&f.what)) {
        return j->message.bytes;
    }
    return {};
}

// Under a caller ID, with the line receiver on: who found it, where it lies on the line and
// how it came, and the other receiver's reading where the two differ.
void add_provenance(std::string& out, const std::string& indent, const finding& f,
                    const std::optional<vornak_cid::fsk_reception>& reception,
                    std::optional<vornak_cid::dtmf_form> form) {
    // Without a source there is nothing to attribute, and the caller ID stands without any of
    // these lines, even if the finding has audio or another reading.
    if (!f.source) {
        return;
    }
    out += indent + format("%-17s", "found by") + found_by_text(*f.source) + "\n";
    if (f.audio) {
        std::string how = format("%.3f to %.3f s", sample_seconds(f.audio->first_sample),
                                 sample_seconds(f.audio->last_sample));
        // Callers pass a reception for FSK messages and a form for DTMF ones, with nullopt for the
        // other, so at most one of these two additions applies.
        if (reception) {
            how += ", " + reception_text(*reception);
        }
        if (form == vornak_cid::dtmf_form::number_then_hash) {
            how += ", the number and # alone";
        }
        out += indent + format("%-17s", "on the line") + how + "\n";
    }
    if (f.other && f.other->source) {
        out += indent + format("%-17s", "other reading") + found_by_text(*f.other->source) + ": " +
               reading_text(*f.other) + "\n";
        if (const std::span<const uint8_t> bytes = reading_bytes(*f.other); !bytes.empty()) {
            out += indent + format("%-17s", "its bytes") + hex_bytes(bytes) + "\n";
        }
    }
}

}  // namespace

void text_report::begin(const audio_info& in) {
    // Read by add() for each finding. It goes by the channels decoded, not those in the input: a
    // stereo file with one channel decoded gets no column.
    channel_column_ = in.decoded.size() > 1;
    const std::string length = in.stream ? "stream" : format("%.2f s", in.seconds());
    out_.out(path_ + ": " + in.format + ", " + in.encoding + ", " + rate_text(in.rate) + " Hz, " +
             std::to_string(in.channels) + (in.channels == 1 ? " channel, " : " channels, ") +
             length + (in.converted ? ", converted to 8000 Hz" : "") + "\n");
}

void text_report::note(const std::string& text) {
    out_.out("  note: " + text + "\n");
}

void text_report::add(int channel, const finding& f) {
    // Takes the frame as an argument because a run of keys is placed at its last frame, not at the
    // finding's own. The channel part adds 7 characters, "ch 2   " for channel 2, and keeps that
    // width up to channel 999.
    const auto lead = [&](int64_t frame) {
        return time_column(frame) + (channel_column_ ? format("ch %-3d ", channel) : "");
    };
    const std::string indent(lead(f.frame).size() + 13, ' ');
    std::string out;
    if (const auto* e = std::get_if<event_finding>(&f.what)) {
        out = lead(f.frame) + "event      " + event_name(e->code) + format(" (%u)\n", e->code);
    } else if (std::holds_alternative<carrier_finding>(f.what)) {
        out = lead(f.frame) + "carrier    caller-ID carrier found\n";
    } else if (const auto* k = std::get_if<key_finding>(&f.what)) {
        out = lead(f.frame) + "key        " + k->key + "\n";
    } else if (const auto* s = std::get_if<keys_finding>(&f.what)) {
        // After its last key on the timeline, so its time is that key's.
        out = lead(s->last_frame) + "keys       " + s->keys +
              format("  (from %.3f)\n", frame_seconds(f.frame));
    } else if (const auto* m = std::get_if<message_finding>(&f.what)) {
        add_message(out, lead(f.frame), m->message);
        add_provenance(out, indent, f, m->reception, std::nullopt);
    } else if (const auto* d = std::get_if<dtmf_caller_id_finding>(&f.what)) {
        add_dtmf(out, lead(f.frame), d->message);
        add_provenance(out, indent, f, std::nullopt, d->form);
    } else if (const auto* j = std::get_if<japanese_message_finding>(&f.what)) {
        add_japanese(out, lead(f.frame), j->message);
        add_provenance(out, indent, f, j->reception, std::nullopt);
    } else if (const auto* b = std::get_if<stray_finding>(&f.what)) {
        // The view never reaches past the bytes held: 20 stray bytes give a count of 20, the first
        // 16 in hex and " ...", while 5 are shown whole.
        const std::span<const uint8_t> shown(b->bytes.data(),
                                             std::min(b->bytes.size(), stray_bytes_shown));
        // Only the tool had stray bytes before the line receiver: its own need no word.
        const std::string found = f.source && *f.source != found_by::tool
                                      ? std::string(" (found by ") + found_by_text(*f.source) + ")"
                                      : std::string();
        out = lead(f.frame) + "stray      " + std::to_string(b->bytes.size()) +
              " bytes outside any message: " + hex_bytes(shown) +
              (b->bytes.size() > shown.size() ? " ..." : "") + found + "\n";
    } else if (const auto* a = std::get_if<alert_finding>(&f.what)) {
        out = lead(f.frame) + "alert      " + alert_sentence(a->signal, " at ") + "\n";
    } else if (const auto* ack = std::get_if<acknowledgement_finding>(&f.what)) {
        out = lead(f.frame) + "ack        key " + ack->ack.key +
              format(", %lld ms after the alert, %lld ms long\n",
                     sample_milliseconds(ack->ack.delay), sample_milliseconds(ack->ack.duration));
    }
    // A finding of a kind not handled above arrives here as an empty string, so a new kind needs
    // its own branch to become visible.
    out_.out(out);
}

}  // namespace kivo_decode
