// Decode table of the caller-ID demodulator beside spandsp's receiver: both standards, levels
// from -4 to -40 dBm0, white noise down to 10 dB signal-to-noise, tones off frequency and
// mark/space level differences. Prints Markdown tables. Not a test: it takes a while.
//
//   fsk_sweep [trials]      trials per cell, 20 unless given
//
// Each trial is one message on an otherwise silent line: 100 ms of lead-in, the burst, 200 ms of
// silence; noise covers the lead-in and the burst. "Ours" counts trials whose bytes are exactly
// the message (type, length, payload, checksum, and nothing after it); spandsp counts trials in
// which its receiver delivered exactly the message (it checks and strips the checksum).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "dsp/cid_decoder.h"
#include "support/fsk_signals.h"

namespace {

using test::cid_standard;

// Stands in for the host of the decoder: its callbacks store what arrives, and run() reads the
// fields once the line has gone through.
class recording_decoder : public vornak::cid_decoder {
public:
    std::vector<uint8_t> bytes;
    // Stays empty when no mark level is reported; a later report replaces an earlier one.
    std::optional<int16_t> dc;
    std::optional<size_t> bytes_at_first_end;
    int resets = 0;

    void OnCidData(uint8_t b) override { bytes.push_back(b); }
    void OnLowPassMark(int16_t level) override { dc = level; }
    void OnCidReset() override {
        // The comparison sees the count before the increment: 0 for the first reset, 1 for the
        // second. Later resets leave the recorded size alone.
        if (resets++ == 1) {  // the first is the one before the line starts
            bytes_at_first_end = bytes.size();
        }
    }
};

// ours and extra exclude each other, since one needs exactly as many bytes as the message and the
// other needs more.
struct outcome {
    bool ours = false;
    bool ended = false;  // ours, and the message ended on the silence after it
    bool extra = false;  // ours would be right but bytes followed the message
    bool spandsp = false;
    std::optional<int16_t> dc;
};

// Both receivers get the same line: a decoder made fresh for this trial takes it in frames of 160
// samples, spandsp's receiver in one piece. message must hold at least its checksum, because the
// last byte is cut off for the comparison with spandsp.
outcome run(cid_standard standard, const std::vector<uint8_t>& message,
            const std::vector<int16_t>& burst, float level, std::optional<float> snr, int seed) {
    const std::vector<int16_t> line = test::on_line(burst, level, snr, seed);
    recording_decoder decoder;
    decoder.reset();
    // A remainder shorter than a frame is not fed: of 500 samples, the frames at 0, 160 and 320 go
    // in and the last 20 stay out.
    for (size_t i = 0; i + 160 <= line.size(); i += 160) {
        decoder.process_frame(line.data() + i);
    }
    outcome o;
    o.ours = decoder.bytes == message;
    // An empty bytes_at_first_end is unequal to any size, so a decoder that saw no second reset
    // does not count as ended.
    o.ended = o.ours && decoder.bytes_at_first_end == message.size();
    // The sizes are compared first because std::equal takes its length from message alone and
    // would read past the end of a shorter decoder.bytes.
    o.extra = decoder.bytes.size() > message.size() &&
              std::equal(message.begin(), message.end(), decoder.bytes.begin());
    o.dc = decoder.dc;
    const std::vector<uint8_t> body(message.begin(), message.end() - 1);
    const auto received = test::adsi_receive(standard, line);
    // A repeated message counts as a miss; the size test also keeps received[0] from being read
    // when nothing was delivered.
    o.spandsp = received.size() == 1 && received[0] == body;
    return o;
}

struct tally {
    // The DC limits start at the opposite ends of the 16-bit range, so the first estimate replaces
    // both: 120 and then 95 leave 95 and 120. If no trial reports one, the starting values stay
    // and get printed.
    int ours = 0, ended = 0, extra = 0, spandsp = 0, dc_min = 32767, dc_max = -32768;
    void add(const outcome& o) {
        ours += o.ours;
        ended += o.ended;
        extra += o.extra;
        spandsp += o.spandsp;
        if (o.dc) {
            dc_min = std::min<int>(dc_min, *o.dc);
            dc_max = std::max<int>(dc_max, *o.dc);
        }
    }
};

const std::vector<float> levels = {-4, -6, -10, -15, -20, -25, -30, -35, -40};
// An empty entry asks for a line without noise.
const std::vector<std::optional<float>> snrs = {std::nullopt, 30.f, 20.f, 15.f, 12.f, 10.f, 8.f};

std::string snr_name(std::optional<float> snr) {
    return snr ? std::to_string(static_cast<int>(*snr)) + " dB" : "clean";
}

// One message of each kind the standards use, built by spandsp's field builder.
struct message_kind {
    cid_standard standard;
    const char* name;
    // Holds no checksum: the transmitter gets the body in this form, and spandsp_table appends the
    // checksum for the comparison.
    std::vector<uint8_t> body;
};

std::vector<message_kind> message_kinds() {
    return {
        {cid_standard::bell202, "Bell 202, MDMF",
         test::spandsp_mdmf_body(cid_standard::bell202, "01020304", "5551234567", "DOE JOHN")},
        {cid_standard::bell202, "Bell 202, SDMF",
         test::spandsp_sdmf_body("12312359", "8005550199")},
        {cid_standard::v23, "V.23, MDMF",
         test::spandsp_mdmf_body(cid_standard::v23, "07041530", "01189998819991197253",
                                 "MARIE-CLAIRE DUPONT")},
    };
}

// Prints one table per message kind with one row per level. With 20 trials that is 3 kinds times 9
// levels times 121 runs (1 clean, 120 noisy), 3267 in all.
void spandsp_table(int trials) {
    std::printf("### spandsp's transmitter: ours / spandsp's receiver, exact messages of %d\n\n",
                trials);
    for (const message_kind& kind : message_kinds()) {
        const std::vector<uint8_t> message = test::with_checksum(kind.body);
        std::printf("%s (%zu bytes)\n\n| dBm0 |", kind.name, message.size());
        for (const auto& snr : snrs) {
            std::printf(" %s |", snr_name(snr).c_str());
        }
        std::printf(" DC estimate, clean / 20 dB | ended, clean / 20 dB |\n|---|");
        // The separator of the level column is already out, and the 2 covers the DC and ended
        // columns: 7 ratios make 10 columns, as in the heading.
        for (size_t i = 0; i < snrs.size() + 2; ++i) {
            std::printf("---|");
        }
        std::printf("\n");
        for (float level : levels) {
            // One burst serves the whole row; within a cell, trials differ only by the noise seed,
            // which starts at 1000 again in the next cell.
            const std::vector<int16_t> burst = test::adsi_signal(kind.standard, kind.body, level);
            std::printf("| %g |", level);
            tally clean, at20;
            for (const auto& snr : snrs) {
                tally t;
                // Without noise there is nothing to vary between trials, so one run stands for all
                // of them.
                const int n = snr ? trials : 1;
                for (int s = 0; s < n; ++s) {
                    const outcome o = run(kind.standard, message, burst, level, snr, 1000 + s);
                    t.add(o);
                    if (!snr) {
                        // These tallies outlive the loop over the ratios because their columns
                        // come last in the row.
                        clean.add(o);
                    } else if (*snr == 20.f) {
                        at20.add(o);
                    }
                }
                // The single clean run is scaled up, so with 20 trials each side of a clean cell
                // reads 20 or 0.
                std::printf(" %d/%d |", t.ours * (snr ? 1 : trials),
                            t.spandsp * (snr ? 1 : trials));
            }
            // The clean tally holds one run, so dc_min is its estimate and ended is 0 or 1; at 20
            // dB the estimate is a range and ended a count of trials.
            std::printf(" %d / %d..%d | %s / %d%s |\n", clean.dc_min, at20.dc_min, at20.dc_max,
                        clean.ended ? "yes" : "no", at20.ended,
                        at20.extra ? " (bytes after!)" : "");
        }
        std::printf("\n");
    }
}

// Prints 8 tables, 2 standards by 4 ratios, each with 30 rows for 5 offsets and 6 twists. With 20
// trials, the 150 cells of a table take 150 runs when clean and 3000 with noise, 18300 runs in
// all.
void own_generator_tables(int trials) {
    // Fractions, printed as percentages: -0.015 appears as -1.50 %.
    const std::vector<double> offsets = {-0.015, -0.0075, 0.0, 0.0075, 0.015};
    const std::vector<double> twists = {-6, -3, 0, 3, 6, 10};
    const std::vector<float> gen_levels = {-4, -10, -20, -30, -40};
    const std::vector<std::optional<float>> gen_snrs = {std::nullopt, 20.f, 12.f, 10.f};
    const std::vector<uint8_t> message = test::mdmf_message("01020304", "5551234567", "DOE JOHN");
    const std::vector<uint8_t> bits = test::caller_id_bits(message);
    std::printf("### Own generator: offset and twist; ours / spandsp's receiver, exact of %d\n\n",
                trials);
    std::printf(
        "Clean cells are one trial counted %d times. Ours: exact messages, then `+n`: n more\n"
        "were right but bytes followed them (the silence after read as space), and `~n`: n of\n"
        "the exact ones did not end on the silence (it read as mark).\n\n",
        trials);
    for (cid_standard standard : {cid_standard::bell202, cid_standard::v23}) {
        for (const auto& snr : gen_snrs) {
            std::printf("%s, %s\n\n| offset | twist dB |", test::standard_name(standard),
                        snr_name(snr).c_str());
            for (float level : gen_levels) {
                std::printf(" %g dBm0 |", level);
            }
            std::printf("\n|---|---|");
            for (size_t i = 0; i < gen_levels.size(); ++i) {
                std::printf("---|");
            }
            std::printf("\n");
            for (double offset : offsets) {
                for (double twist : twists) {
                    std::printf("| %+.2f %% | %+g |", offset * 100, twist);
                    for (float level : gen_levels) {
                        tally t;
                        const int n = snr ? trials : 1;
                        for (int s = 0; s < n; ++s) {
                            test::fsk_tone_plan plan = test::tone_plan(standard);
                            plan.offset = offset;
                            plan.twist_db = twist;
                            plan.level_dbm0 = level;
                            // The signal is built anew in each trial because its start phase moves
                            // by 0.7 per trial; a clean cell runs with phase 0 alone.
                            plan.start_phase = 0.7 * s;
                            t.add(run(standard, message, test::fsk_signal(plan, bits), level, snr,
                                      2000 + s));
                        }
                        const int scale = snr ? 1 : trials;
                        // With 20 trials, 17 exact, 15 of them ended, 2 with bytes after and 18
                        // for spandsp print as 17+2~2/18. A clean run that is exact but did not
                        // end prints 20~20 before the slash.
                        std::string cell = std::to_string(t.ours * scale);
                        if (t.extra > 0) {
                            cell += "+" + std::to_string(t.extra * scale);
                        }
                        if (t.ended < t.ours) {
                            cell += "~" + std::to_string((t.ours - t.ended) * scale);
                        }
                        std::printf(" %s/%d |", cell.c_str(), t.spandsp * scale);
                    }
                    std::printf("\n");
                }
            }
            std::printf("\n");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that does not start with a number, so such an argument ends at the
    // usage line, as do 0 and negative counts.
    const int trials = argc > 1 ? std::atoi(argv[1]) : 20;
    if (trials <= 0) {
        std::fprintf(stderr, "usage: %s [trials per cell]\n", argv[0]);
        return 2;
    }
    spandsp_table(trials);
    own_generator_tables(trials);
    return 0;
}
