#include "json_report.h"

#include <nlohmann/json.hpp>

#include "options.h"

namespace kivo_decode {
namespace {

using json = nlohmann::ordered_json;

const char* field_name(field_kind kind) {
    switch (kind) {
        case field_kind::date_time:
            return "date_time";
        case field_kind::number:
            return "number";
        case field_kind::called_number:
            return "called_number";
        case field_kind::number_absent:
            return "number_absent";
        case field_kind::name:
            return "name";
        case field_kind::name_absent:
            return "name_absent";
        case field_kind::message_waiting:
            return "message_waiting";
        case field_kind::unknown:
            break;
    }
    return "unknown";
}

const char* layout_name(message_layout layout) {
    switch (layout) {
        case message_layout::sdmf:
            return "SDMF";
        case message_layout::mdmf:
            return "MDMF";
        case message_layout::unknown:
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

void add_message(json& out, const cid_message& m) {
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
    json fields = json::array();
    for (const cid_field& field : m.fields) {
        json f;
        f["parameter"] = field.parameter;
        f["field"] = field_name(field.kind);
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

}  // namespace

json schema_object(const std::string& path) {
    json line;
    line["file"] = path;
    line["type"] = "schema";
    line["schema"] = output_schema_id;
    line["version"] = output_schema_version;
    return line;
}

std::vector<nlohmann::ordered_json> json_objects(const file_report& report) {
    std::vector<json> out;
    const auto start = [&](const char* type) {
        json line;
        line["file"] = report.path;
        line["type"] = type;
        return line;
    };
    const auto emit = [&](json& line) { out.push_back(std::move(line)); };
    out.push_back(schema_object(report.path));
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

std::string json_line(const nlohmann::ordered_json& object) {
    // A path need not be UTF-8: replace what is not, so that the line stays valid JSON.
    return object.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
}

std::string json_report(const file_report& report) {
    std::string out;
    for (const json& object : json_objects(report)) {
        out += json_line(object);
    }
    return out;
}

}  // namespace kivo_decode
