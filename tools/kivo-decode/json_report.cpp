#include "json_report.h"

#include <nlohmann/json.hpp>

#include "options.h"

namespace kivo_decode {
namespace {

using json = nlohmann::ordered_json;
using vornak_cid::checksum_state;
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

const char* checksum_name(checksum_state state) {
    switch (state) {
        case checksum_state::ok:
            return "ok";
        case checksum_state::bad:
            return "bad";
        case checksum_state::missing:
            break;
    }
    return "missing";
}

void add_message(json& out, const vornak_cid::fsk_message& m) {
    out["message_type"] = m.type;
    out["description"] = m.description;
    out["layout"] = layout_name(m.layout);
    out["length"] = m.declared_length;
    out["complete"] = m.complete;
    out["checksum"] = checksum_name(m.checksum);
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
        f["text"] = field.text;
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

}  // namespace

std::string json_report(const file_report& report) {
    std::string out;
    const auto start = [&](const char* type) {
        json line;
        line["file"] = report.path;
        line["type"] = type;
        return line;
    };
    const auto emit = [&](const json& line) {
        // A path need not be UTF-8: replace what is not, so that the line stays valid JSON.
        out += line.dump(-1, ' ', false, json::error_handler_t::replace);
        out += '\n';
    };
    if (report.input) {
        const audio_info& in = *report.input;
        json line = start("input");
        line["format"] = in.format;
        line["encoding"] = in.encoding;
        line["rate"] = in.rate;
        line["channels"] = in.channels;
        line["channel"] = in.channel;
        line["seconds"] = in.seconds();
        line["converted"] = in.converted;
        emit(line);
    }
    for (const std::string& note : report.notes) {
        json line = start("note");
        line["message"] = note;
        emit(line);
    }
    for (const finding& f : report.findings) {
        const double time = frame_seconds(f.frame);
        if (const auto* e = std::get_if<event_finding>(&f.what)) {
            json line = start("event");
            line["time"] = time;
            line["code"] = e->code;
            line["name"] = event_name(e->code);
            emit(line);
        } else if (std::holds_alternative<carrier_finding>(f.what)) {
            json line = start("carrier");
            line["time"] = time;
            emit(line);
        } else if (const auto* k = std::get_if<key_finding>(&f.what)) {
            json line = start("key");
            line["time"] = time;
            line["key"] = std::string(1, k->key);
            line["code"] = k->code;
            emit(line);
        } else if (const auto* s = std::get_if<keys_finding>(&f.what)) {
            json line = start("keys");
            line["time"] = time;
            line["end"] = frame_seconds(s->last_frame);
            line["keys"] = s->keys;
            emit(line);
        } else if (const auto* m = std::get_if<message_finding>(&f.what)) {
            json line = start("caller_id");
            line["time"] = time;
            line["end"] = frame_seconds(m->last_frame);
            add_message(line, m->message);
            emit(line);
        } else if (const auto* d = std::get_if<dtmf_caller_id_finding>(&f.what)) {
            json line = start("caller_id");
            line["time"] = time;
            line["end"] = frame_seconds(d->last_frame);
            add_dtmf(line, d->message);
            emit(line);
        } else if (const auto* b = std::get_if<stray_finding>(&f.what)) {
            json line = start("stray");
            line["time"] = time;
            line["end"] = frame_seconds(b->last_frame);
            line["bytes"] = hex_bytes(b->bytes);
            emit(line);
        }
    }
    if (!report.error.empty()) {
        json line = start("error");
        line["message"] = report.error;
        emit(line);
    }
    return out;
}

}  // namespace kivo_decode
