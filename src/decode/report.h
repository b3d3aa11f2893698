// What a decoding session tells about one input, as it happens: the input once it is open, its
// notes and warnings, each finding as soon as it is known with the channel it came from, the
// audio of each channel as it is handed to the tool, why the input could not be decoded to its
// end, and the summary. A report is called on the thread that decodes its input, in that order.
// report_fan_out hands every call on to several reports, in the order given; it owns none of
// them.
#ifndef VORNAK_DECODE_REPORT_H
#define VORNAK_DECODE_REPORT_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "decode/audio_input.h"
#include "decode/findings.h"

namespace vornak_decode {

struct file_summary {
    int64_t samples = 0;  // at 8000 Hz, of each decoded channel
    int64_t caller_ids = 0;
    int64_t key_strings = 0;
    std::string truncation;    // why the input holds less than it says; empty if it does not
    bool interrupted = false;  // a stop ended it early
    double seconds() const { return static_cast<double>(samples) / tool_rate; }
};

class report {
public:
    virtual ~report() = default;
    // The input is open and about to be decoded.
    virtual void begin(const audio_info& input) = 0;
    virtual void note(const std::string& text) = 0;
    virtual void warning(const std::string& text) = 0;
    // The 8000 Hz samples of one decoded channel (from 1) that the tool is about to be handed,
    // before it levels them or reports what it finds in them.
    virtual void audio(int channel, std::span<const int16_t> samples);
    // channel is the input's channel the finding came from, from 1.
    virtual void add(int channel, const finding& f) = 0;
    // Why the input could not be decoded (to its end).
    virtual void error(const std::string& reason) = 0;
    // After the last finding, when begin() was called.
    virtual void end(const file_summary& summary) = 0;
};

class report_fan_out final : public report {
public:
    explicit report_fan_out(std::vector<report*> to) : to_(std::move(to)) {}

    void begin(const audio_info& input) override;
    void note(const std::string& text) override;
    void warning(const std::string& text) override;
    void audio(int channel, std::span<const int16_t> samples) override;
    void add(int channel, const finding& f) override;
    void error(const std::string& reason) override;
    void end(const file_summary& summary) override;

private:
    std::vector<report*> to_;
};

}  // namespace vornak_decode

#endif
