// A caller-ID demodulator for unit tests: records every notification in order, opens up the
// protected stages and fields, and feeds sample buffers frame by frame. Header-only; include it
// only from tests that link the library's objects.
#ifndef VORNAK_TESTKIT_CID_PROBE_H
#define VORNAK_TESTKIT_CID_PROBE_H

#include <cstdint>
#include <mutex>
#include <span>
#include <stdexcept>
#include <vector>

#include "dsp/cid_decoder.h"

namespace test {

enum class cid_note { data, low_pass_mark, carrier, reset };

struct cid_event {
    cid_note note;
    // Wide enough for a byte, a 16-bit DC level and a 32-bit mark count alike, so no notification
    // loses range on its way into the list.
    int32_t value;  // the byte, the DC level or the mark count; 0 for a reset
    // Compares both fields, which lets a test hold a whole list of events against the expected one
    // with a single ==.
    bool operator==(const cid_event&) const = default;
};

struct notification_failure : std::runtime_error {
    notification_failure() : std::runtime_error("notification failure") {}
};

// The overridden callbacks append to one list, so the order between bytes, DC marks, carriers and
// resets is kept; low-pass blocks carry many samples and go to a vector of their own. Nothing here
// empties either vector, so results pile up over several feeds until the test clears them.
class cid_probe : public vornak::cid_decoder {
public:
    std::vector<cid_event> events;
    std::vector<int16_t> low_pass_values;
    // Off by default, so low_pass_values stays empty unless a test sets this before feeding.
    bool keep_low_pass = false;
    bool throw_on_data = false;

    void OnCidData(uint8_t byte) override {
        // Recorded before the throw, so the list still shows the byte whose notification failed.
        events.push_back({cid_note::data, byte});
        if (throw_on_data) {
            throw notification_failure();
        }
    }
    void OnLowPassBlock(const int16_t* values, int32_t count) override {
        if (keep_low_pass) {
            low_pass_values.insert(low_pass_values.end(), values, values + count);
        }
    }
    void OnLowPassMark(int16_t dc) override { events.push_back({cid_note::low_pass_mark, dc}); }
    void OnFoundCarrier(int32_t marks) override { events.push_back({cid_note::carrier, marks}); }
    void OnCidReset() override { events.push_back({cid_note::reset, 0}); }

    // Frames of 160 samples, the last one padded with zeros.
    void feed(std::span<const int16_t> samples) {
        // 200 samples make two frames, the second with 40 samples and 120 zeros; an empty span
        // makes none. A signal split over several calls picks up zeros at each join unless the
        // pieces are multiples of 160 samples.
        for (size_t start = 0; start < samples.size(); start += vornak::frame_samples) {
            int16_t frame[vornak::frame_samples] = {};
            for (size_t i = 0; i < vornak::frame_samples && start + i < samples.size(); ++i) {
                frame[i] = samples[start + i];
            }
            process_frame(frame);
        }
    }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        for (const cid_event& e : events) {
            if (e.note == cid_note::data) {
                out.push_back(static_cast<uint8_t>(e.value));
            }
        }
        return out;
    }
    int count(cid_note note) const {
        int n = 0;
        for (const cid_event& e : events) {
            n += e.note == note ? 1 : 0;
        }
        return n;
    }

    int32_t history_size() {
        std::lock_guard<vornak::platform::mutex> guard(history_lock);
        return history_count;
    }
    // Replaces the history with values, oldest first (at most 512).
    void fill_history(std::span<const int16_t> values) {
        std::lock_guard<vornak::platform::mutex> guard(history_lock);
        history_first = 0;
        history_count = static_cast<int32_t>(values.size());
        // Slot 0 is now the oldest entry, so value i goes straight into slot i without wrapping.
        // Slots after the last value keep their old contents but lie outside history_count.
        for (size_t i = 0; i < values.size(); ++i) {
            history[i] = values[i];
        }
    }
    int16_t history_at(int32_t i) {
        std::lock_guard<vornak::platform::mutex> guard(history_lock);
        // Index 0 is the oldest value. With a capacity of 512 and history_first at 510, i = 3
        // reads slot 513 % 512 = 1.
        return history[static_cast<size_t>((history_first + i) % history_capacity)];
    }

    using cid_decoder::band_pass;
    using cid_decoder::bp_coef;
    using cid_decoder::discriminate;
    using cid_decoder::frame_bit;
    using cid_decoder::low_pass;
    using cid_decoder::lp_coef;
    using cid_decoder::mark_step;
    using cid_decoder::normalize_sample;
    using cid_decoder::recover;
    using cid_decoder::run_limit;
    using cid_decoder::seizure_step;
    using cid_decoder::silence_gate;

    using cid_decoder::alternations;
    using cid_decoder::bit_index;
    using cid_decoder::byte_count;
    using cid_decoder::carrier_found;
    using cid_decoder::countdown;
    using cid_decoder::data_started;
    using cid_decoder::dc_fixed;
    using cid_decoder::dc_level;
    using cid_decoder::frame_pos;
    using cid_decoder::gate_sum;
    using cid_decoder::history_lock;
    using cid_decoder::last_bit;
    using cid_decoder::mark_run;
    using cid_decoder::prev_value;
    using cid_decoder::seizure_done;
    using cid_decoder::shift_reg;
    using cid_decoder::since_crossing;
};

}  // namespace test

#endif
