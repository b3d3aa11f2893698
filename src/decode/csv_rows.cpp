#include "decode/csv_rows.h"

#include <csv.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "decode/events_file.h"

namespace vornak_decode {
namespace {

using vornak_cid::field_kind;
using vornak_cid::hex_bytes;

// The columns, in the order of csv_columns.
namespace col {
enum column : size_t {
    file,
    channel,
    type,
    time,
    end,
    code,
    value,
    description,
    checksum,
    date_time,
    number,
    name,
    called_number,
    message_waiting,
    problems,
    bytes,
    count
};
}  // namespace col

using row = std::array<std::string, col::count>;

std::string seconds(int64_t frame) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", frame_seconds(frame));
    return text;
}

// The column a field's text goes to; col::count for fields without one (they are in bytes).
col::column column_of(field_kind kind) {
    switch (kind) {
        case field_kind::date_time:
            return col::date_time;
        case field_kind::number:
        case field_kind::number_absent:
            return col::number;
        case field_kind::name:
        case field_kind::name_absent:
            return col::name;
        case field_kind::called_number:
            return col::called_number;
        case field_kind::message_waiting:
            return col::message_waiting;
        case field_kind::redirection_reason:
        case field_kind::call_qualifier:
        case field_kind::complementary_number:
        case field_kind::call_type:
        case field_kind::message_count:
        case field_kind::forwarded_call_type:
        case field_kind::redirecting_number:
        case field_kind::unknown:
            break;
    }
    return col::count;
}

void append(std::string& cell, const std::string& text) {
    cell += cell.empty() ? text : "; " + text;
}

// The fields' texts in their columns, joined where a field comes twice.
void fill_fields(row& r, const std::vector<vornak_cid::field>& fields) {
    row text;
    for (const vornak_cid::field& field : fields) {
        const col::column c = column_of(field.kind);
        if (c != col::count) {
            append(text[c], field.text);
        }
    }
    for (const col::column c :
         {col::date_time, col::number, col::name, col::called_number, col::message_waiting}) {
        if (!text[c].empty()) {
            r[c] = csv_cell(text[c]);
        }
    }
}

void fill_message(row& r, const vornak_cid::fsk_message& m) {
    r[col::code] = std::to_string(m.type);
    r[col::description] = csv_cell(m.description);
    r[col::checksum] = csv_cell(vornak_cid::name_of(m.checksum));
    fill_fields(r, m.fields);
    std::string faults;
    for (const std::string& problem : m.problems) {
        append(faults, problem);
    }
    for (const vornak_cid::field& field : m.fields) {
        if (!field.valid) {
            char what[64];
            std::snprintf(what, sizeof what, "invalid field 0x%02x", field.parameter);
            append(faults, what);
        }
    }
    if (!faults.empty()) {
        r[col::problems] = csv_cell(faults);
    }
    r[col::bytes] = csv_cell(hex_bytes(m.bytes));
}

// The keys are the value; a DTMF caller ID has no checksum and no bytes.
void fill_dtmf(row& r, const vornak_cid::dtmf_message& m) {
    r[col::value] = csv_cell(m.keys);
    r[col::description] = csv_cell("DTMF caller ID");
    fill_fields(r, m.fields);
    std::string faults;
    if (m.end != vornak_cid::dtmf_end::end_key) {
        append(faults, std::string("incomplete: ") + vornak_cid::name_of(m.end));
    }
    for (const std::string& problem : m.problems) {
        append(faults, problem);
    }
    for (const vornak_cid::field& field : m.fields) {
        if (!field.valid) {
            append(faults, field.parameter != 0
                               ? std::string("invalid field ") + static_cast<char>(field.parameter)
                               : std::string("keys before the first field"));
        }
    }
    if (!faults.empty()) {
        r[col::problems] = csv_cell(faults);
    }
}

}  // namespace

const char csv_columns[] =
    "file,channel,type,time,end,code,value,description,checksum,date_time,number,name,"
    "called_number,message_waiting,problems,bytes\n";

std::string csv_cell(std::string_view text) {
    const size_t size = csv_write(nullptr, 0, text.data(), text.size());
    std::string cell(size, '\0');
    csv_write(cell.data(), cell.size(), text.data(), text.size());
    return cell;
}

std::string csv_row(const std::string& path, int channel_number, const finding& f) {
    row r;
    r[col::file] = csv_cell(path);
    r[col::channel] = std::to_string(channel_number);
    r[col::time] = seconds(f.frame);
    const auto set_type = [&](const char* name_of_type) { r[col::type] = csv_cell(name_of_type); };
    if (const auto* e = std::get_if<event_finding>(&f.what)) {
        set_type("event");
        r[col::code] = std::to_string(e->code);
        r[col::value] = csv_cell(event_name(e->code));
    } else if (std::holds_alternative<carrier_finding>(f.what)) {
        set_type("carrier");
    } else if (const auto* k = std::get_if<key_finding>(&f.what)) {
        set_type("key");
        r[col::code] = std::to_string(k->code);
        r[col::value] = csv_cell(std::string(1, k->key));
    } else if (const auto* s = std::get_if<keys_finding>(&f.what)) {
        set_type("keys");
        r[col::end] = seconds(s->last_frame);
        r[col::value] = csv_cell(s->keys);
    } else if (const auto* m = std::get_if<message_finding>(&f.what)) {
        set_type("caller_id");
        r[col::end] = seconds(m->last_frame);
        fill_message(r, m->message);
    } else if (const auto* d = std::get_if<dtmf_caller_id_finding>(&f.what)) {
        set_type("caller_id");
        r[col::end] = seconds(d->last_frame);
        fill_dtmf(r, d->message);
    } else if (const auto* b = std::get_if<stray_finding>(&f.what)) {
        set_type("stray");
        r[col::end] = seconds(b->last_frame);
        r[col::bytes] = csv_cell(hex_bytes(b->bytes));
    }
    std::string line;
    for (size_t c = 0; c < r.size(); ++c) {
        line += (c == 0 ? "" : ",") + r[c];
    }
    return line + "\n";
}

}  // namespace vornak_decode
