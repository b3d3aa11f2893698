// The findings of one input for scripts: JSON Lines, one object per line, each with "file" and
// "type" first. Types: input, note, warning, event, carrier, key, keys, caller_id (FSK or DTMF),
// stray, error, summary; findings carry the channel they came from. Times are seconds from the
// start of the input. Every string goes through the JSON library; caller-ID text fields hold the
// characters received (bytes above 0x7F as the Latin-1 characters of those codes), beside their
// bytes in hex.
#ifndef KIVO_DECODE_JSON_REPORT_H
#define KIVO_DECODE_JSON_REPORT_H

#include <string>

#include "report.h"

namespace kivo_decode {

class json_report : public report {
public:
    json_report(std::string path, file_output& out) : path_(std::move(path)), out_(out) {}

    void begin(const audio_info& input) override;
    void note(const std::string& text) override;
    void warning(const std::string& text) override;
    void add(int channel, const finding& f) override;
    void error(const std::string& reason) override;
    void end(const file_summary& summary) override;

private:
    std::string path_;
    file_output& out_;
};

// The characters of caller-ID bytes as UTF-8 text: each byte is the character of its code
// (Latin-1), so that no byte is lost or taken for another.
std::string latin1_to_utf8(std::span<const uint8_t> bytes);

// Whether a field's text is the characters it received (number, name, or a coded field that
// could not be read), rather than a reading of them ("14 March 09:26", "private") or hex.
bool text_is_characters(const vornak_cid::field& field);

}  // namespace kivo_decode

#endif
