// The findings of one recording for scripts: JSON Lines, one object per finding, each with
// "file" and "type" first. Types: input, note, event, carrier, key, keys, caller_id, stray,
// error. Times are seconds from the start of the recording.
#ifndef KIVO_DECODE_JSON_REPORT_H
#define KIVO_DECODE_JSON_REPORT_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "findings.h"

namespace kivo_decode {

// What every input's objects begin with: the schema they follow and its version. Within a version
// fields are only added; anything else takes a new version (and a new schema file).
constexpr int output_schema_version = 1;
constexpr const char* output_schema_id = "urn:vornak-ktool:kivo-decode:1";

// {"file":..., "type":"schema", "schema":output_schema_id, "version":output_schema_version}
nlohmann::ordered_json schema_object(const std::string& path);

std::string json_report(const file_report& report);

// The same objects one by one, for the outputs that take them whole (the call page, MQTT).
std::vector<nlohmann::ordered_json> json_objects(const file_report& report);

// One object as a line of JSON Lines, newline included.
std::string json_line(const nlohmann::ordered_json& object);

}  // namespace kivo_decode

#endif
