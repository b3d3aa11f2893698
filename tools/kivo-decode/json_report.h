// The findings of one input for scripts (--json): JSON Lines, the objects of the output schema
// (decode/finding_objects.h) one a line.
#ifndef KIVO_DECODE_JSON_REPORT_H
#define KIVO_DECODE_JSON_REPORT_H

#include <string>

#include "console.h"
#include "decode/finding_objects.h"

namespace kivo_decode {

class json_report final : public vornak_decode::object_report {
public:
    json_report(std::string path, vornak_decode::receiver_choice receivers, file_output& out)
        : object_report(std::move(path), receivers), out_(out) {}

private:
    void object(int, const std::string&, const vornak_decode::json_object& object) override {
        out_.out(vornak_decode::json_line(object));
    }

    file_output& out_;
};

}  // namespace kivo_decode

#endif
