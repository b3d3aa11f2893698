/*
 * Builds one ordered JSON object for each call on a report and passes it to the object() of a
 * derived class. Each public call of object_report begins its object with start(), fills it and
 * sends it through emit(), which puts the schema object ahead of the first one. Findings take
 * their type from type_of and their contents from add_finding, which calls the add_ helper for
 * their kind. Keys appear in the order they are assigned, so moving an assignment changes the
 * output. The text helpers further down also serve callers that write for people.
 */
#include "decode/finding_objects.h"

#include <cmath>
#include <cstdio>
#include <variant>

#include "decode/events_file.h"

namespace vornak_decode {
namespace {

using json = nlohmann::ordered_json;
using vornak_cid::fsk_layout;
using vornak_cid::hex_bytes;
using vornak_cid::name_of;

const char* layout_name(fsk_layout layout) {
    switch (layout) {
        case fsk_layout::sdmf:
            return "SDMF";
        case fsk_layout::mdmf:
            return "MDMF";
        case fsk_layout::unknown:
            break;
    }
    return "unknown";
}

// The fields of an FSK or Japan's message; with_reason: Japan's say the reason for an absence.
json fields_of(const std::vector<vornak_cid::field>& fields, bool with_reason) {
    // Made an array from the start, so that a message without fields gives [] and not null.
    json out = json::array();
    for (const vornak_cid::field& field : fields) {
        json f;
        f["parameter"] = field.parameter;
        f["field"] = name_of(field.kind);
        // Characters received are rebuilt from the raw bytes, because bytes above 0x7F are not
        // valid UTF-8 by themselves; a reading or hex is taken from text as it stands.
        f["text"] = text_is_characters(field) ? latin1_to_utf8(field.body) : field.text;
        f["valid"] = field.valid;
        // The four date keys are there together or not at all, so a reader must test for them.
        if (field.when) {
            f["month"] = field.when->month;
            f["day"] = field.when->day;
            f["hour"] = field.when->hour;
            f["minute"] = field.when->minute;
        }
        if (with_reason && field.absence != vornak_cid::absence_reason::none) {
            f["reason"] = name_of(field.absence);
        }
        f["bytes"] = hex_bytes(field.body);
        out.push_back(std::move(f));
    }
    return out;
}

void add_message(json& out, const vornak_cid::fsk_message& m) {
    out["message_type"] = m.type;
    out["description"] = m.description;
    out["layout"] = layout_name(m.layout);
    out["length"] = m.declared_length;
    out["bytes_received"] = m.bytes.size();
    out["complete"] = m.complete;
    out["checksum"] = name_of(m.checksum);
    // The two checksum values are left out of an incomplete message, while "checksum" is given
    // either way and tells its state in words.
    if (m.complete) {
        out["checksum_received"] = m.checksum_received;
        out["checksum_expected"] = m.checksum_expected;
    }
    out["verdict"] = name_of(m.outcome);
    out["fields"] = fields_of(m.fields, false);
    out["problems"] = m.problems;
    out["bytes"] = hex_bytes(m.bytes);
}

// Keys are characters "0"-"9", "A"-"D", "*", "#": valid JSON text as they are.
void add_dtmf(json& out, const vornak_cid::dtmf_message& m) {
    out["layout"] = "dtmf";
    out["description"] = "DTMF caller ID";
    out["keys"] = m.keys;
    // Completeness is derived from how the message ended: only the end key counts, and "ending"
    // names the way it did end.
    out["complete"] = m.end == vornak_cid::dtmf_end::end_key;
    out["ending"] = name_of(m.end);
    out["verdict"] = name_of(m.outcome);
    // The number is lifted out of the fields for readers who want only that. Without a number
    // field the key is absent, not empty.
    if (const auto* number = vornak_cid::find_field(m.fields, vornak_cid::field_kind::number)) {
        out["number"] = number->text;
    }
    json fields = json::array();
    for (const vornak_cid::field& field : m.fields) {
        json f;
        // A parameter of 0 means no key introduced the field and gives an empty string; otherwise
        // its code becomes a one-character string, 65 giving "A".
        f["key"] = field.parameter != 0 ? std::string(1, static_cast<char>(field.parameter)) : "";
        f["field"] = name_of(field.kind);
        f["text"] = field.text;
        f["valid"] = field.valid;
        if (field.absence != vornak_cid::absence_reason::none) {
            f["reason"] = name_of(field.absence);
        }
        // The body holds key characters here, so it is written as text and not as hex as in
        // fields_of.
        f["keys"] = std::string(field.body.begin(), field.body.end());
        fields.push_back(std::move(f));
    }
    out["fields"] = std::move(fields);
    out["problems"] = m.problems;
}

// Parallel to add_message, with parity and CRC in place of the checksum. The CRC values likewise
// appear only for a complete message, and the fields carry their absence reasons.
void add_japanese(json& out, const vornak_cid::japanese_message& m) {
    out["message_type"] = m.type;
    out["description"] = japanese_description(m);
    out["layout"] = "japanese";
    out["header"] = m.header;
    out["length"] = m.declared_length;
    out["bytes_received"] = m.bytes.size();
    out["complete"] = m.complete;
    out["parity"] = name_of(m.parity);
    out["parity_errors"] = m.parity_errors;
    out["crc"] = name_of(m.crc);
    if (m.complete) {
        out["crc_received"] = m.crc_received;
        out["crc_expected"] = m.crc_expected;
    }
    out["verdict"] = name_of(m.outcome);
    out["fields"] = fields_of(m.fields, true);
    out["problems"] = m.problems;
    out["bytes"] = hex_bytes(m.bytes);
}

json reception_object(const vornak_cid::fsk_reception& r) {
    json out;
    out["modem"] = name_of(r.modem);
    out["seizure"] = r.seizure;
    out["off_hook"] = r.off_hook;
    out["character_format"] = name_of(r.format);
    out["stop_bits"] = r.stop_bits;
    out["retries"] = r.retries;
    out["corrected_bits"] = r.corrected_bits;
    out["doubtful_bits"] = r.doubtful_bits;
    return out;
}

// A level to a tenth of a decibel, as a meter shows it.
double tenths(double db) {
    // Scaled, rounded and scaled back: -12.94 becomes -129.4, then -129, then -12.9.
    return std::round(db * 10) / 10;
}

void add_alert(json& out, const vornak_cid::alert_signal& a) {
    out["signal"] = name_of(a.kind);
    out["description"] = alert_description(a.kind);
    out["off_hook"] = a.off_hook;
    out["duration"] = sample_seconds(a.duration);
    json tones = json::array();
    // Bounded by the array's size as well as by tone_count, so that a count larger than the array
    // cannot read past it.
    for (size_t i = 0; i < a.tone_count && i < a.tones.size(); ++i) {
        tones.push_back({{"hz", std::lround(a.tones[i].hz)}, {"dbm0", tenths(a.tones[i].dbm0)}});
    }
    out["tones"] = std::move(tones);
}

// "file" and "type" must be assigned before anything else to come first in the output. emit() also
// reads "type" back, so each object given to it has to begin here.
json start(const std::string& path, const char* type) {
    json line;
    line["file"] = path;
    line["type"] = type;
    return line;
}

// A rate in whole hertz as an integer, so that 8000 reads 8000 and not 8000.0.
json rate_value(double rate) {
    // The upper bound keeps infinity, which equals its own floor, out of the integer cast. A rate
    // such as 11025.5 fails the first test and stays a floating-point number.
    if (rate == std::floor(rate) && rate < 1e9) {
        return static_cast<int64_t>(rate);
    }
    return rate;
}

const char* type_of(const finding& f) {
    // One overload for each alternative of finding::what: std::visit does not compile if one is
    // missing, so a new kind of finding has to be given a type here. Three alternatives share
    // "caller_id" and are told apart by "layout".
    struct {
        const char* operator()(const event_finding&) const { return "event"; }
        const char* operator()(const carrier_finding&) const { return "carrier"; }
        const char* operator()(const key_finding&) const { return "key"; }
        const char* operator()(const keys_finding&) const { return "keys"; }
        const char* operator()(const message_finding&) const { return "caller_id"; }
        const char* operator()(const dtmf_caller_id_finding&) const { return "caller_id"; }
        const char* operator()(const japanese_message_finding&) const { return "caller_id"; }
        const char* operator()(const stray_finding&) const { return "stray"; }
        const char* operator()(const alert_finding&) const { return "alert"; }
        const char* operator()(const acknowledgement_finding&) const { return "acknowledgement"; }
    } name;
    return std::visit(name, f.what);
}

// Which receiver found it and where it lies in the audio, where that is known.
void add_provenance(json& out, const finding& f) {
    if (f.source) {
        out["source"] = name_of(*f.source);
    }
    if (f.audio) {
        out["audio_start"] = sample_seconds(f.audio->first_sample);
        out["audio_end"] = sample_seconds(f.audio->last_sample);
    }
}

// Everything of a finding after its channel: its times, what it is, and the other receiver's
// reading where the two differ (an object of the same type without file, type and channel).
void add_finding(json& line, const finding& f) {
    line["time"] = frame_seconds(f.frame);
    // Writes the end time and then the provenance, so that both stand before the contents in kinds
    // that span several frames. Key strings write their end themselves and add no provenance.
    const auto until = [&](int64_t last_frame) {
        line["end"] = frame_seconds(last_frame);
        add_provenance(line, f);
    };
    // Unlike type_of, this chain still compiles when a new alternative has no branch; such a
    // finding would carry its time but none of its contents.
    if (const auto* e = std::get_if<event_finding>(&f.what)) {
        line["code"] = e->code;
        line["name"] = event_name(e->code);
    } else if (std::holds_alternative<carrier_finding>(f.what)) {
        add_provenance(line, f);
    } else if (const auto* k = std::get_if<key_finding>(&f.what)) {
        line["key"] = std::string(1, k->key);
        line["code"] = k->code;
    } else if (const auto* s = std::get_if<keys_finding>(&f.what)) {
        line["end"] = frame_seconds(s->last_frame);
        line["keys"] = s->keys;
    } else if (const auto* m = std::get_if<message_finding>(&f.what)) {
        until(m->last_frame);
        add_message(line, m->message);
        if (m->reception) {
            line["reception"] = reception_object(*m->reception);
        }
    } else if (const auto* d = std::get_if<dtmf_caller_id_finding>(&f.what)) {
        until(d->last_frame);
        add_dtmf(line, d->message);
        if (d->form) {
            line["form"] = name_of(*d->form);
        }
    } else if (const auto* j = std::get_if<japanese_message_finding>(&f.what)) {
        until(j->last_frame);
        add_japanese(line, j->message);
        line["reception"] = reception_object(j->reception);
    } else if (const auto* b = std::get_if<stray_finding>(&f.what)) {
        until(b->last_frame);
        line["bytes"] = hex_bytes(b->bytes);
    } else if (const auto* a = std::get_if<alert_finding>(&f.what)) {
        until(a->last_frame);
        add_alert(line, a->signal);
    } else if (const auto* c = std::get_if<acknowledgement_finding>(&f.what)) {
        until(c->last_frame);
        line["key"] = std::string(1, c->ack.key);
        line["delay"] = sample_seconds(c->ack.delay);
        line["duration"] = sample_seconds(c->ack.duration);
    }
    // The other reading goes through this same function into an object of its own, with its own
    // time and contents. It lacks file, type and channel because those are set by start() and
    // add(), not here.
    if (f.other) {
        json other;
        add_finding(other, *f.other);
        line["other"] = std::move(other);
    }
}

}  // namespace

std::string latin1_to_utf8(std::span<const uint8_t> bytes) {
    std::string out;
    for (const uint8_t b : bytes) {
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            // Codes 0x80 to 0xFF take two bytes in UTF-8, the top two bits in the first and the
            // low six in the second: 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string japanese_description(const vornak_cid::japanese_message& m) {
    constexpr uint8_t caller_id_type = 0x40;
    char text[64];
    std::snprintf(
        text, sizeof text,
        m.type == caller_id_type ? "Japanese caller ID" : "Japanese message of unknown type 0x%02x",
        m.type);
    return text;
}

const char* alert_description(vornak_cid::alert_kind kind) {
    switch (kind) {
        case vornak_cid::alert_kind::dual_tone:
            return "dual-tone alert";
        case vornak_cid::alert_kind::subscriber_alerting:
            return "subscriber alerting signal";
        case vornak_cid::alert_kind::ring_pulse:
            break;
    }
    // Also the answer for a value outside the enumerators, so the result is never null.
    return "ring pulse";
}

std::string alert_sentence(const vornak_cid::alert_signal& a, const char* level_joint) {
    char part[96];
    std::snprintf(part, sizeof part, ", %lld ms", sample_milliseconds(a.duration));
    std::string text = std::string(alert_description(a.kind)) + part;
    // The first tone follows a colon and later ones a comma; with no tones the sentence goes
    // straight from the duration to the off-hook part. The buffer part is reused, which works
    // because each piece is appended before the next is written.
    for (size_t i = 0; i < a.tone_count && i < a.tones.size(); ++i) {
        std::snprintf(part, sizeof part, "%s %.0f Hz%s%.1f dBm0", i == 0 ? ":" : ",", a.tones[i].hz,
                      level_joint, a.tones[i].dbm0);
        text += part;
    }
    return text + (a.off_hook ? ", off hook" : "");
}

bool text_is_characters(const vornak_cid::field& field) {
    using vornak_cid::field_kind;
    // Kinds are listed one by one without a default, so a compiler that warns of unhandled
    // enumerators points here when a kind is added. fields_of depends on the answer to choose
    // between body and text.
    switch (field.kind) {
        case field_kind::number:
        case field_kind::called_number:
        case field_kind::name:
        case field_kind::complementary_number:
        case field_kind::redirecting_number:
            return true;
        case field_kind::date_time:
        case field_kind::number_absent:
        case field_kind::name_absent:
            // These are coded fields: a valid one has been turned into a reading, while one that
            // could not be read still shows its characters.
            return !field.valid;
        case field_kind::redirection_reason:
        case field_kind::call_qualifier:
        case field_kind::message_waiting:
        case field_kind::call_type:
        case field_kind::message_count:
        case field_kind::forwarded_call_type:
        case field_kind::unknown:
            break;
    }
    return false;
}

std::string json_line(const json& object) {
    // An indent of -1 keeps the object on one line, and line breaks inside strings are escaped, so
    // the newline added here is the only one. With the library's default handler, invalid UTF-8
    // would throw.
    return object.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

void object_report::emit(int channel, const json& line) {
    if (!schema_given_) {
        // Set before the schema is handed on, so that a report call made from within object() does
        // not send a second schema.
        schema_given_ = true;
        json schema = start(path_, "schema");
        schema["schema"] = output_schema_id;
        schema["version"] = output_schema_version;
        schema["minor_version"] = output_schema_minor_version(receivers_);
        object(0, "schema", schema);
    }
    // The type is read back from the object itself, so it cannot differ from what the object says.
    object(channel, line["type"].get<std::string>(), line);
}

void object_report::begin(const audio_info& in) {
    json line = start(path_, "input");
    line["format"] = in.format;
    line["encoding"] = in.encoding;
    line["rate"] = rate_value(in.rate);
    line["channels"] = in.channels;
    line["decoded_channels"] = in.decoded;
    line["stream"] = in.stream;
    // A stream gives null for its length, and seconds() is not called for it. Both branches are
    // wrapped in json because the conditional needs one common type.
    line["seconds"] = in.stream ? json(nullptr) : json(in.seconds());
    line["converted"] = in.converted;
    emit(0, line);
}

void object_report::note(const std::string& text) {
    json line = start(path_, "note");
    line["message"] = text;
    emit(0, line);
}

void object_report::warning(const std::string& text) {
    json line = start(path_, "warning");
    line["message"] = text;
    emit(0, line);
}

// Works without a begin() before it: an input that fails at once still gives the schema object and
// then the error.
void object_report::error(const std::string& reason) {
    json line = start(path_, "error");
    line["message"] = reason;
    emit(0, line);
}

void object_report::add(int channel, const finding& f) {
    json line = start(path_, type_of(f));
    // Set before add_finding so that the channel stands right after file and type.
    line["channel"] = channel;
    add_finding(line, f);
    emit(channel, line);
}

void object_report::end(const file_summary& summary) {
    json line = start(path_, "summary");
    line["seconds"] = summary.seconds();
    line["caller_ids"] = summary.caller_ids;
    line["key_strings"] = summary.key_strings;
    // Only whether the input was cut short is given here; the text of truncation itself is not
    // written.
    line["truncated"] = !summary.truncation.empty();
    line["interrupted"] = summary.interrupted;
    emit(0, line);
}

}  // namespace vornak_decode
