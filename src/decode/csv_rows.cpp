/*
 * Builds one CSV line from one finding. csv_row() starts with a row of empty strings, lets the
 * kind of finding choose which fill function writes its cells, adds the source, the span and the
 * other receiver's reading where the finding has them, and joins the cells with commas. Text goes
 * through csv_cell() exactly once, when it is stored in the row, while numbers, times and true or
 * false are stored bare; the final join quotes nothing. The column enum ties all of it together,
 * and csv_header() has to name the same columns in the same order.
 */
#include "decode/csv_rows.h"

#include <csv.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "decode/events_file.h"
#include "decode/finding_objects.h"

namespace vornak_decode {
namespace {

using vornak_cid::field_kind;
using vornak_cid::hex_bytes;

// The columns, in the order of csv_columns.
namespace col {
// Each value is an index into a row, and the names in csv_header() follow the same order, so
// change both together. Sixteen columns stand before source, which makes tool_count 16 and count
// 27. Whatever is placed before source appears in the output of the tool alone too, and count has
// to stay last because it sizes the row.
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
    // The line receiver's, after the others.
    source,
    audio_start,
    audio_end,
    modem,
    seizure,
    off_hook,
    character_format,
    retries,
    other_source,
    other_verdict,
    other_bytes,
    count
};
// The columns of the tool alone.
constexpr size_t tool_count = source;
}  // namespace col

using row = std::array<std::string, col::count>;

// Three decimals are enough for frames of 20 ms: frame 51 gives 1.020.
std::string seconds(int64_t frame) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", frame_seconds(frame));
    return text;
}

// A sample's time: to the eighth of a millisecond.
std::string sample_time(int64_t sample) {
    // At 8000 samples a second one sample is 0.000125 s, which needs all six decimals.
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", sample_seconds(sample));
    return text;
}

std::string yes_no(bool value) {
    return value ? "true" : "false";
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
    // One past the last cell of a row, so a caller must test for it before using the result as an
    // index.
    return col::count;
}

// The separator comes only between texts: "A" and then "B" give "A; B". The cell must still be
// unquoted here, or the added text would land after its closing quote.
void append(std::string& cell, const std::string& text) {
    cell += cell.empty() ? text : "; " + text;
}

// The fields' texts in their columns, joined where a field comes twice.
void fill_fields(row& r, const std::vector<vornak_cid::field>& fields) {
    // The raw texts are gathered in a row of their own and quoted once below, after joining. Kinds
    // that share a column meet here, such as number and number_absent. Fields marked invalid are
    // not left out: their text is shown, and the faults name them as well.
    row text;
    for (const vornak_cid::field& field : fields) {
        const col::column c = column_of(field.kind);
        if (c != col::count) {
            append(text[c], field.text);
        }
    }
    // Has to list every column that column_of() can return; the text of one left out would be
    // gathered and then lost. Columns without text are skipped, so they stay empty rather than
    // become a pair of quotes.
    for (const col::column c :
         {col::date_time, col::number, col::name, col::called_number, col::message_waiting}) {
        if (!text[c].empty()) {
            r[c] = csv_cell(text[c]);
        }
    }
}

// A message sent as bytes (FSK, Japan's): its problems and invalid fields, then its bytes.
void fill_byte_message_faults(row& r, const std::vector<std::string>& problems,
                              const std::vector<vornak_cid::field>& fields,
                              const std::vector<std::uint8_t>& bytes) {
    std::string faults;
    for (const std::string& problem : problems) {
        append(faults, problem);
    }
    for (const vornak_cid::field& field : fields) {
        if (!field.valid) {
            char what[64];
            // The parameter is written as at least two hex digits: 2 gives "invalid field 0x02".
            // These come after the message's own problems in the same cell.
            std::snprintf(what, sizeof what, "invalid field 0x%02x", field.parameter);
            append(faults, what);
        }
    }
    if (!faults.empty()) {
        r[col::problems] = csv_cell(faults);
    }
    // Written whether or not there are faults, so fields without a column can still be found in
    // the raw message.
    r[col::bytes] = csv_cell(hex_bytes(bytes));
}

void fill_message(row& r, const vornak_cid::fsk_message& m) {
    r[col::code] = std::to_string(m.type);
    r[col::description] = csv_cell(m.description);
    r[col::checksum] = csv_cell(vornak_cid::name_of(m.checksum));
    fill_fields(r, m.fields);
    fill_byte_message_faults(r, m.problems, m.fields, m.bytes);
}

// The keys are the value; a DTMF caller ID has no checksum and no bytes.
void fill_dtmf(row& r, const vornak_cid::dtmf_message& m,
               std::optional<vornak_cid::dtmf_form> form) {
    r[col::value] = csv_cell(m.keys);
    // An empty form compares unequal to any value, so a reading that came without one gets the
    // plain description.
    r[col::description] = csv_cell(form == vornak_cid::dtmf_form::number_then_hash
                                       ? "DTMF caller ID, the number and # alone"
                                       : "DTMF caller ID");
    fill_fields(r, m.fields);
    std::string faults;
    // Any end but the end key makes the message incomplete, and that goes first in the cell,
    // before the problems and the invalid fields.
    if (m.end != vornak_cid::dtmf_end::end_key) {
        append(faults, std::string("incomplete: ") + vornak_cid::name_of(m.end));
    }
    for (const std::string& problem : m.problems) {
        append(faults, problem);
    }
    for (const vornak_cid::field& field : m.fields) {
        if (!field.valid) {
            // Unlike in FSK messages, the parameter here is the character of a key, so 65 gives
            // "invalid field A". Zero stands for keys that came before any field began, and is
            // spelled out because it has no character to show.
            append(faults, field.parameter != 0
                               ? std::string("invalid field ") + static_cast<char>(field.parameter)
                               : std::string("keys before the first field"));
        }
    }
    if (!faults.empty()) {
        r[col::problems] = csv_cell(faults);
    }
}

void fill_japanese(row& r, const vornak_cid::japanese_message& m) {
    r[col::code] = std::to_string(m.type);
    r[col::description] = csv_cell(japanese_description(m));
    r[col::checksum] = csv_cell(vornak_cid::name_of(m.crc));  // parity errors are problems
    fill_fields(r, m.fields);
    fill_byte_message_faults(r, m.problems, m.fields, m.bytes);
}

void fill_alert(row& r, const vornak_cid::alert_signal& a) {
    r[col::value] = csv_cell(vornak_cid::name_of(a.kind));
    r[col::description] = csv_cell(alert_sentence(a, " "));
}

void fill_reception(row& r, const vornak_cid::fsk_reception& reception) {
    r[col::modem] = csv_cell(vornak_cid::name_of(reception.modem));
    r[col::seizure] = yes_no(reception.seizure);
    r[col::off_hook] = yes_no(reception.off_hook);
    r[col::character_format] = csv_cell(vornak_cid::name_of(reception.format));
    r[col::retries] = std::to_string(reception.retries);
}

// The other receiver's reading: its source, its verdict and its bytes (a DTMF caller ID's keys).
void fill_other(row& r, const finding& other) {
    // Only this one level is written; a reading beside the other one would not be shown. merged()
    // does not pair an entry twice, so it builds no deeper chain.
    if (other.source) {
        r[col::other_source] = csv_cell(name_of(*other.source));
    }
    if (const auto* m = std::get_if<message_finding>(&other.what)) {
        r[col::other_verdict] = csv_cell(vornak_cid::name_of(m->message.outcome));
        r[col::other_bytes] = csv_cell(hex_bytes(m->message.bytes));
    } else if (const auto* j = std::get_if<japanese_message_finding>(&other.what)) {
        r[col::other_verdict] = csv_cell(vornak_cid::name_of(j->message.outcome));
        r[col::other_bytes] = csv_cell(hex_bytes(j->message.bytes));
    } else if (const auto* d = std::get_if<dtmf_caller_id_finding>(&other.what)) {
        r[col::other_verdict] = csv_cell(vornak_cid::name_of(d->message.outcome));
        r[col::other_bytes] = csv_cell(d->message.keys);
    } else if (const auto* b = std::get_if<stray_finding>(&other.what)) {
        // Strays have no verdict, so other_verdict stays empty for them.
        r[col::other_bytes] = csv_cell(hex_bytes(b->bytes));
    }
}

}  // namespace

std::string csv_header(receiver_choice receivers) {
    std::string header =
        "file,channel,type,time,end,code,value,description,checksum,date_time,number,name,"
        "called_number,message_waiting,problems,bytes";
    if (receivers != receiver_choice::tool) {
        header +=
            ",source,audio_start,audio_end,modem,seizure,off_hook,character_format,retries,"
            "other_source,other_verdict,other_bytes";
    }
    return header + "\n";
}

std::string csv_cell(std::string_view text) {
    // The first call has no room to write in and only returns the length needed; the second fills
    // a string of exactly that size. For a"b the length is 6: three characters, one more for the
    // doubled quote, and the two quotes around them.
    const size_t size = csv_write(nullptr, 0, text.data(), text.size());
    std::string cell(size, '\0');
    csv_write(cell.data(), cell.size(), text.data(), text.size());
    return cell;
}

std::string csv_row(const std::string& path, int channel_number, const finding& f,
                    receiver_choice receivers) {
    // All cells begin as empty strings, so a kind fills only what it has: a carrier adds nothing
    // of its own but its type, and its end stays empty.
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
        // The tool's reading has no reception unless merged() copied one from the line receiver,
        // so the modem columns may be empty here. A Japanese message holds its reception directly
        // and needs no such test.
        if (m->reception) {
            fill_reception(r, *m->reception);
        }
    } else if (const auto* d = std::get_if<dtmf_caller_id_finding>(&f.what)) {
        set_type("caller_id");
        r[col::end] = seconds(d->last_frame);
        fill_dtmf(r, d->message, d->form);
    } else if (const auto* j = std::get_if<japanese_message_finding>(&f.what)) {
        set_type("caller_id");
        r[col::end] = seconds(j->last_frame);
        fill_japanese(r, j->message);
        fill_reception(r, j->reception);
    } else if (const auto* b = std::get_if<stray_finding>(&f.what)) {
        set_type("stray");
        r[col::end] = seconds(b->last_frame);
        r[col::bytes] = csv_cell(hex_bytes(b->bytes));
    } else if (const auto* a = std::get_if<alert_finding>(&f.what)) {
        set_type("alert");
        r[col::end] = seconds(a->last_frame);
        fill_alert(r, a->signal);
    } else if (const auto* ack = std::get_if<acknowledgement_finding>(&f.what)) {
        set_type("acknowledgement");
        r[col::end] = seconds(ack->last_frame);
        r[col::value] = csv_cell(std::string(1, ack->ack.key));
        char text[96];
        // The fixed words take 45 characters and two 64-bit numbers at most 20 each, so with the
        // closing zero the longest text needs 86 of the 96 bytes.
        std::snprintf(text, sizeof text, "acknowledgement %lld ms after the alert, %lld ms long",
                      sample_milliseconds(ack->ack.delay), sample_milliseconds(ack->ack.duration));
        r[col::description] = csv_cell(text);
    }
    if (f.source) {
        r[col::source] = csv_cell(name_of(*f.source));
    }
    if (f.audio) {
        r[col::audio_start] = sample_time(f.audio->first_sample);
        r[col::audio_end] = sample_time(f.audio->last_sample);
    }
    if (f.other) {
        fill_other(r, *f.other);
    }
    // The cells from source on may have been filled above in any case; with the tool alone the row
    // is cut to its first 16, to match the shorter header.
    const size_t columns = receivers == receiver_choice::tool ? col::tool_count : r.size();
    std::string line;
    for (size_t c = 0; c < columns; ++c) {
        line += (c == 0 ? "" : ",") + r[c];
    }
    return line + "\n";
}

}  // namespace vornak_decode
