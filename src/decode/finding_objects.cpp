#include "decode/finding_objects.h"

#include <cmath>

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

void add_message(json& out, const vornak_cid::fsk_message& m) {
    out["message_type"] = m.type;
    out["description"] = m.description;
    out["layout"] = layout_name(m.layout);
    out["length"] = m.declared_length;
    out["bytes_received"] = m.bytes.size();
    out["complete"] = m.complete;
    out["checksum"] = name_of(m.checksum);
    if (m.complete) {
        out["checksum_received"] = m.checksum_received;
        out["checksum_expected"] = m.checksum_expected;
    }
    out["verdict"] = name_of(m.outcome);
    json fields = json::array();
    for (const vornak_cid::field& field : m.fields) {
        json f;
        f["parameter"] = field.parameter;
        f["field"] = name_of(field.kind);
        f["text"] = text_is_characters(field) ? latin1_to_utf8(field.body) : field.text;
        f["valid"] = field.valid;
        if (field.when) {
            f["month"] = field.when->month;
            f["day"] = field.when->day;
            f["hour"] = field.when->hour;
            f["minute"] = field.when->minute;
        }
        f["bytes"] = hex_bytes(field.body);
        fields.push_back(std::move(f));
    }
    out["fields"] = std::move(fields);
    out["problems"] = m.problems;
    out["bytes"] = hex_bytes(m.bytes);
}

// Keys are characters "0"-"9", "A"-"D", "*", "#": valid JSON text as they are.
void add_dtmf(json& out, const vornak_cid::dtmf_message& m) {
    out["layout"] = "dtmf";
    out["description"] = "DTMF caller ID";
    out["keys"] = m.keys;
    out["complete"] = m.end == vornak_cid::dtmf_end::end_key;
    out["ending"] = name_of(m.end);
    out["verdict"] = name_of(m.outcome);
    if (const auto* number = vornak_cid::find_field(m.fields, vornak_cid::field_kind::number)) {
        out["number"] = number->text;
    }
    json fields = json::array();
    for (const vornak_cid::field& field : m.fields) {
        json f;
        f["key"] = field.parameter != 0 ? std::string(1, static_cast<char>(field.parameter)) : "";
        f["field"] = name_of(field.kind);
        f["text"] = field.text;
        f["valid"] = field.valid;
        if (field.absence != vornak_cid::absence_reason::none) {
            f["reason"] = name_of(field.absence);
        }
        f["keys"] = std::string(field.body.begin(), field.body.end());
        fields.push_back(std::move(f));
    }
    out["fields"] = std::move(fields);
    out["problems"] = m.problems;
}

json start(const std::string& path, const char* type) {
    json line;
    line["file"] = path;
    line["type"] = type;
    return line;
}

// A rate in whole hertz as an integer, so that 8000 reads 8000 and not 8000.0.
json rate_value(double rate) {
    if (rate == std::floor(rate) && rate < 1e9) {
        return static_cast<int64_t>(rate);
    }
    return rate;
}

}  // namespace

std::string latin1_to_utf8(std::span<const uint8_t> bytes) {
    std::string out;
    for (const uint8_t b : bytes) {
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

bool text_is_characters(const vornak_cid::field& field) {
    using vornak_cid::field_kind;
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
    return object.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

void object_report::emit(int channel, const json& line) {
    if (!schema_given_) {
        schema_given_ = true;
        json schema = start(path_, "schema");
        schema["schema"] = output_schema_id;
        schema["version"] = output_schema_version;
        schema["minor_version"] = output_schema_minor_version;
        object(0, "schema", schema);
    }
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

void object_report::error(const std::string& reason) {
    json line = start(path_, "error");
    line["message"] = reason;
    emit(0, line);
}

void object_report::add(int channel, const finding& f) {
    const auto line_of = [&](const char* type) {
        json line = start(path_, type);
        line["channel"] = channel;
        line["time"] = frame_seconds(f.frame);
        return line;
    };
    if (const auto* e = std::get_if<event_finding>(&f.what)) {
        json line = line_of("event");
        line["code"] = e->code;
        line["name"] = event_name(e->code);
        emit(channel, line);
    } else if (std::holds_alternative<carrier_finding>(f.what)) {
        emit(channel, line_of("carrier"));
    } else if (const auto* k = std::get_if<key_finding>(&f.what)) {
        json line = line_of("key");
        line["key"] = std::string(1, k->key);
        line["code"] = k->code;
        emit(channel, line);
    } else if (const auto* s = std::get_if<keys_finding>(&f.what)) {
        json line = line_of("keys");
        line["end"] = frame_seconds(s->last_frame);
        line["keys"] = s->keys;
        emit(channel, line);
    } else if (const auto* m = std::get_if<message_finding>(&f.what)) {
        json line = line_of("caller_id");
        line["end"] = frame_seconds(m->last_frame);
        add_message(line, m->message);
        emit(channel, line);
    } else if (const auto* d = std::get_if<dtmf_caller_id_finding>(&f.what)) {
        json line = line_of("caller_id");
        line["end"] = frame_seconds(d->last_frame);
        add_dtmf(line, d->message);
        emit(channel, line);
    } else if (const auto* b = std::get_if<stray_finding>(&f.what)) {
        json line = line_of("stray");
        line["end"] = frame_seconds(b->last_frame);
        line["bytes"] = hex_bytes(b->bytes);
        emit(channel, line);
    }
}

void object_report::end(const file_summary& summary) {
    json line = start(path_, "summary");
    line["seconds"] = summary.seconds();
    line["caller_ids"] = summary.caller_ids;
    line["key_strings"] = summary.key_strings;
    line["truncated"] = !summary.truncation.empty();
    line["interrupted"] = summary.interrupted;
    emit(0, line);
}

}  // namespace vornak_decode
