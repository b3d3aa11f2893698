// The findings of one input for scripts: JSON Lines, one object per line, each with "file" and
// "type" first. Types: schema (first), input, note, warning, event, carrier, key, keys,
// caller_id (FSK or DTMF), stray, error, summary; findings carry the channel they came from.
// Times are seconds from the start of the input. Every string goes through the JSON library;
// caller-ID text fields hold the characters received (bytes above 0x7F as the Latin-1
// characters of those codes), beside their bytes in hex.
#ifndef KIVO_DECODE_JSON_REPORT_H
#define KIVO_DECODE_JSON_REPORT_H

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "report.h"

namespace kivo_decode {

// What every input's objects begin with: the schema they follow and its version. Within a version
// fields are only added; anything else takes a new version (and a new schema file).
constexpr int output_schema_version = 1;
constexpr const char* output_schema_id = "urn:vornak-ktool:kivo-decode:1";

class json_report : public report {
public:
    // Takes each object whole, in order.
    using object_sink = std::function<void(const nlohmann::ordered_json&)>;

    // Prints the objects as JSON Lines.
    json_report(std::string path, file_output& out);
    // Hands the objects over instead: the same objects for the outputs that take them whole.
    json_report(std::string path, object_sink sink);

    void begin(const audio_info& input) override;
    void note(const std::string& text) override;
    void warning(const std::string& text) override;
    void add(int channel, const finding& f) override;
    void error(const std::string& reason) override;
    void end(const file_summary& summary) override;

    // One object as a line of JSON Lines, newline included.
    static std::string line_of(const nlohmann::ordered_json& object);

private:
    // The input's schema object goes first, before whatever comes first.
    void emit(const nlohmann::ordered_json& object);

    std::string path_;
    object_sink sink_;
    bool schema_given_ = false;
};

// The characters of caller-ID bytes as UTF-8 text: each byte is the character of its code
// (Latin-1), so that no byte is lost or taken for another.
std::string latin1_to_utf8(std::span<const uint8_t> bytes);

// Whether a field's text is the characters it received (number, name, or a coded field that
// could not be read), rather than a reading of them ("14 March 09:26", "private") or hex.
bool text_is_characters(const vornak_cid::field& field);

}  // namespace kivo_decode

#endif
