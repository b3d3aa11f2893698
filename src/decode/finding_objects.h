// The findings of one input as the objects of kivo-decode's output schema, the one vocabulary in
// which they leave a program: JSON Lines (--json), MQTT messages, the call page and the Python
// package's dicts. Every object has "file" and "type" first. Types: schema (first), input, note,
// warning, event, carrier, key, keys, caller_id (FSK or DTMF), stray, error, summary; findings
// carry the channel they came from. Times are seconds from the start of the input. Caller-ID text
// fields hold the characters received (bytes above 0x7F as the Latin-1 characters of those
// codes), beside their bytes in hex.
#ifndef VORNAK_DECODE_FINDING_OBJECTS_H
#define VORNAK_DECODE_FINDING_OBJECTS_H

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "decode/report.h"
#include "vornak_cid.h"

namespace vornak_decode {

using json_object = nlohmann::ordered_json;

// What every input's objects begin with: the schema they follow and its version. Within a version
// fields are only added, and each addition counts up the minor version (1: bytes_received of an
// FSK caller ID); anything else takes a new version (and a new schema file).
constexpr int output_schema_version = 1;
constexpr int output_schema_minor_version = 1;
constexpr const char* output_schema_id = "urn:vornak-ktool:kivo-decode:1";

// A report that makes an object of every call and hands it on whole, with the channel it belongs
// to (0 for the input as a whole: its schema, format, notes, warnings, error and summary) and its
// type. The schema object comes first, before whatever comes first.
class object_report : public report {
public:
    // path: the input as its objects name it.
    explicit object_report(std::string path) : path_(std::move(path)) {}

    void begin(const audio_info& input) override;
    void note(const std::string& text) override;
    void warning(const std::string& text) override;
    void add(int channel, const finding& f) override;
    void error(const std::string& reason) override;
    void end(const file_summary& summary) override;

protected:
    virtual void object(int channel, const std::string& type, const json_object& object) = 0;

private:
    void emit(int channel, const json_object& object);

    std::string path_;
    bool schema_given_ = false;
};

// One object as a line of JSON Lines, newline included. A path need not be UTF-8: what is not
// is replaced, so that the line stays valid JSON.
std::string json_line(const json_object& object);

// The characters of caller-ID bytes as UTF-8 text: each byte is the character of its code
// (Latin-1), so that no byte is lost or taken for another.
std::string latin1_to_utf8(std::span<const uint8_t> bytes);

// Whether a field's text is the characters it received (number, name, or a coded field that
// could not be read), rather than a reading of them ("14 March 09:26", "private") or hex.
bool text_is_characters(const vornak_cid::field& field);

}  // namespace vornak_decode

#endif
