// The findings of one input as the objects of kivo-decode's output schema, the one vocabulary in
// which they leave a program: JSON Lines (--json), MQTT messages, the call page and the Python
// package's dicts. Every object has "file" and "type" first. Types: schema (first), input, note,
// warning, event, carrier, key, keys, caller_id (FSK, Japan's or DTMF), stray, alert,
// acknowledgement, error, summary; findings carry the channel they came from. Times are seconds
// from the start of the input. Caller-ID text fields hold the characters received (bytes above
// 0x7F as the Latin-1 characters of those codes), beside their bytes in hex. With the line
// receiver on, the caller-ID findings say their source and, where the line receiver found them,
// their span in the audio and how they came; with the tool alone the objects are those of minor
// version 1, field for field.
#ifndef VORNAK_DECODE_FINDING_OBJECTS_H
#define VORNAK_DECODE_FINDING_OBJECTS_H

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "decode/caller_id_merge.h"
#include "decode/report.h"
#include "vornak_cid.h"

namespace vornak_decode {

using json_object = nlohmann::ordered_json;

// What every input's objects begin with: the schema they follow and its version. Within a version
// things are only added, and each addition counts up the minor version (1: bytes_received of an
// FSK caller ID; 2: the line receiver's findings, their types, values and fields); anything else
// takes a new version (and a new schema file).
constexpr int output_schema_version = 1;
constexpr const char* output_schema_id = "urn:vornak-ktool:kivo-decode:1";

// The minor version that the objects of a decoding follow: with the tool alone, nothing of the
// line receiver's is in them.
constexpr int output_schema_minor_version(receiver_choice receivers) {
    return receivers == receiver_choice::tool ? 1 : 2;
}

// A report that makes an object of every call and hands it on whole, with the channel it belongs
// to (0 for the input as a whole: its schema, format, notes, warnings, error and summary) and its
// type. The schema object comes first, before whatever comes first.
class object_report : public report {
public:
    // path: the input as its objects name it; receivers: those of the decoding, for the schema
    // object's minor version.
    object_report(std::string path, receiver_choice receivers)
        : path_(std::move(path)), receivers_(receivers) {}

    void begin(const audio_info& input) override;
    void note(const std::string& text) override;
    void warning(const std::string& text) override;
    void add(int channel, const finding& f) override;
    void error(const std::string& reason) override;
    void end(const file_summary& summary) override;

protected:
    virtual void object(int channel, const std::string& type, const json_object& object) = 0;
    const std::string& path() const { return path_; }
    receiver_choice receivers() const { return receivers_; }

private:
    void emit(int channel, const json_object& object);

    std::string path_;
    receiver_choice receivers_;
    bool schema_given_ = false;
};

// One object as a line of JSON Lines, newline included. A path need not be UTF-8: what is not
// is replaced, so that the line stays valid JSON.
std::string json_line(const json_object& object);

// The characters of caller-ID bytes as UTF-8 text: each byte is the character of its code
// (Latin-1), so that no byte is lost or taken for another.
std::string latin1_to_utf8(std::span<const uint8_t> bytes);

// For people: "Japanese caller ID", "Japanese message of unknown type 0x41".
std::string japanese_description(const vornak_cid::japanese_message& m);
// "dual-tone alert", "subscriber alerting signal", "ring pulse".
const char* alert_description(vornak_cid::alert_kind kind);
// "dual-tone alert, 110 ms: 2130 Hz -13.0 dBm0, 2750 Hz -12.9 dBm0, off hook", with level_joint
// (" " here) between each tone and its level.
std::string alert_sentence(const vornak_cid::alert_signal& a, const char* level_joint);

// Whether a field's text is the characters it received (number, name, or a coded field that
// could not be read), rather than a reading of them ("14 March 09:26", "private") or hex.
bool text_is_characters(const vornak_cid::field& field);

}  // namespace vornak_decode

#endif
