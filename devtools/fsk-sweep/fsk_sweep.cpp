// Decode table of the caller-ID demodulator beside spandsp's receiver: both standards, levels
// from -4 to -40 dBm0, white noise down to 10 dB signal-to-noise, tones off frequency and
// mark/space level differences, bursts driven over full scale and clipped, bursts with an echo.
// Prints Markdown tables. Not a test: it takes a while.
//
//   fsk_sweep [--trials N] [--seed-base S] [table...]
//     N trials per cell, 20 unless given; trial k of a cell (k = 0..N-1) takes the noise seed,
//     start phase and lead-in of trial S + k, S 0 unless given. A cell decodes a few trials more
//     or fewer from one seed base to the next at 20 trials, so two coefficient sets are compared
//     at 200. Tables: spandsp, own, clipped, echo (all unless named).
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
#include "testkit/fsk_signals.h"
#include "testkit/spandsp_caller_id.h"

namespace {

using test::cid_standard;

class recording_decoder : public vornak::cid_decoder {
public:
    std::vector<uint8_t> bytes;
    std::optional<int16_t> dc;
    std::optional<size_t> bytes_at_first_end;
    int resets = 0;

    void OnCidData(uint8_t b) override { bytes.push_back(b); }
    bool carrier = false;

    void OnLowPassMark(int16_t level) override { dc = level; }
    void OnFoundCarrier(int32_t) override { carrier = true; }
    void OnCidReset() override {
        if (resets++ == 1) {  // the first is the one before the line starts
            bytes_at_first_end = bytes.size();
        }
    }
};

struct outcome {
    bool ours = false;
    bool ended = false;  // ours, and the message ended on the silence after it
    bool extra = false;  // ours would be right but bytes followed the message
    bool spandsp = false;
    bool seizure = false;  // ours recognised the channel seizure
    bool carrier = false;  // ... and the mark signal after it
    std::optional<int16_t> dc;
};

outcome run_line(cid_standard standard, const std::vector<uint8_t>& message,
                 const std::vector<int16_t>& line) {
    recording_decoder decoder;
    decoder.reset();
    for (size_t i = 0; i + 160 <= line.size(); i += 160) {
        decoder.process_frame(line.data() + i);
    }
    outcome o;
    o.ours = decoder.bytes == message;
    o.ended = o.ours && decoder.bytes_at_first_end == message.size();
    o.extra = decoder.bytes.size() > message.size() &&
              std::equal(message.begin(), message.end(), decoder.bytes.begin());
    o.dc = decoder.dc;
    const std::vector<uint8_t> body(message.begin(), message.end() - 1);
    const auto received = test::adsi_receive(standard, line);
    o.spandsp = received.size() == 1 && received[0] == body;
    o.seizure = decoder.dc.has_value();
    o.carrier = decoder.carrier;
    return o;
}

outcome run(cid_standard standard, const std::vector<uint8_t>& message,
            const std::vector<int16_t>& burst, float level, std::optional<float> snr, int seed) {
    return run_line(standard, message, test::on_line(burst, level, snr, seed));
}

struct tally {
    int ours = 0, ended = 0, extra = 0, spandsp = 0, dc_min = 32767, dc_max = -32768;
    int seizure = 0, carrier = 0;
    void add(const outcome& o) {
        ours += o.ours;
        ended += o.ended;
        extra += o.extra;
        spandsp += o.spandsp;
        seizure += o.seizure;
        carrier += o.carrier;
        if (o.dc) {
            dc_min = std::min<int>(dc_min, *o.dc);
            dc_max = std::max<int>(dc_max, *o.dc);
        }
    }
};

const std::vector<float> levels = {-4, -6, -10, -15, -20, -25, -30, -35, -40};
const std::vector<std::optional<float>> snrs = {std::nullopt, 30.f, 20.f, 15.f, 12.f, 10.f, 8.f};

std::string snr_name(std::optional<float> snr) {
    return snr ? std::to_string(static_cast<int>(*snr)) + " dB" : "clean";
}

// One message of each kind the standards use, built by spandsp's field builder.
struct message_kind {
    cid_standard standard;
    const char* name;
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

void spandsp_table(int trials, int first) {
    std::printf("### spandsp's transmitter: ours / spandsp's receiver, exact messages of %d\n\n",
                trials);
    for (const message_kind& kind : message_kinds()) {
        const std::vector<uint8_t> message = test::with_checksum(kind.body);
        std::printf("%s (%zu bytes)\n\n| dBm0 |", kind.name, message.size());
        for (const auto& snr : snrs) {
            std::printf(" %s |", snr_name(snr).c_str());
        }
        std::printf(" DC estimate, clean / 20 dB | ended, clean / 20 dB |\n|---|");
        for (size_t i = 0; i < snrs.size() + 2; ++i) {
            std::printf("---|");
        }
        std::printf("\n");
        for (float level : levels) {
            const std::vector<int16_t> burst = test::adsi_signal(kind.standard, kind.body, level);
            std::printf("| %g |", level);
            tally clean, at20;
            for (const auto& snr : snrs) {
                tally t;
                const int n = snr ? trials : 1;
                for (int s = first; s < first + n; ++s) {
                    const outcome o = run(kind.standard, message, burst, level, snr, 1000 + s);
                    t.add(o);
                    if (!snr) {
                        clean.add(o);
                    } else if (*snr == 20.f) {
                        at20.add(o);
                    }
                }
                std::printf(" %d/%d |", t.ours * (snr ? 1 : trials),
                            t.spandsp * (snr ? 1 : trials));
            }
            std::printf(" %d / %d..%d | %s / %d%s |\n", clean.dc_min, at20.dc_min, at20.dc_max,
                        clean.ended ? "yes" : "no", at20.ended,
                        at20.extra ? " (bytes after!)" : "");
        }
        std::printf("\n");
    }
}

void own_generator_tables(int trials, int first) {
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
                        for (int s = first; s < first + n; ++s) {
                            test::fsk_tone_plan plan = test::tone_plan(standard);
                            plan.offset = offset;
                            plan.twist_db = twist;
                            plan.level_dbm0 = level;
                            plan.start_phase = 0.7 * s;
                            t.add(run(standard, message, test::fsk_signal(plan, bits), level, snr,
                                      2000 + s));
                        }
                        const int scale = snr ? 1 : trials;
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

// The four message layouts of the clipped and echo tables: both standards, single and multiple
// data message.
std::vector<message_kind> layout_kinds() {
    std::vector<message_kind> kinds = message_kinds();
    kinds.insert(kinds.begin() + 2, {cid_standard::v23, "V.23, SDMF",
                                     test::spandsp_sdmf_body("07041530", "01189998819991")});
    return kinds;
}

// Lead-in lengths vary from trial to trial, so bits fall at every phase of the frames.
int lead_in(int trial) {
    return 800 + 23 * trial;
}

void clipped_table(int trials, int first) {
    const std::vector<double> overs = {0, 3, 6, 12, 20};
    std::printf(
        "### Driven over full scale and clipped: ours / spandsp's receiver, exact of %d\n\n",
        trials);
    std::printf(
        "A clean burst scaled so that its peak would lie the given amount above full scale, then\n"
        "hard-clipped to 16 bits; spandsp's transmitter and our own generator (start phase "
        "varied).\n"
        "Lead-in varied from trial to trial.\n\n| Message | source |");
    for (double over : overs) {
        std::printf(" +%g dB |", over);
    }
    std::printf(" DC estimate, min..max |\n|---|---|");
    for (size_t i = 0; i <= overs.size(); ++i) {
        std::printf("---|");
    }
    std::printf("\n");
    for (const message_kind& kind : layout_kinds()) {
        const std::vector<uint8_t> message = test::with_checksum(kind.body);
        const std::vector<uint8_t> bits = test::caller_id_bits(message);
        for (const bool own : {false, true}) {
            std::printf("| %s | %s |", kind.name, own ? "own" : "spandsp");
            tally all;
            for (double over : overs) {
                tally t;
                for (int s = first; s < first + trials; ++s) {
                    std::vector<int16_t> burst;
                    if (own) {
                        test::fsk_tone_plan plan = test::tone_plan(kind.standard);
                        plan.level_dbm0 = -10;
                        plan.start_phase = 0.7 * s;
                        burst = test::fsk_signal(plan, bits);
                    } else {
                        burst = test::adsi_signal(kind.standard, kind.body, -10);
                    }
                    const auto line = test::between_silences(
                        test::driven_over_full_scale(burst, over), lead_in(s));
                    const outcome o = run_line(kind.standard, message, line);
                    t.add(o);
                    all.add(o);
                }
                std::printf(" %d/%d |", t.ours, t.spandsp);
            }
            std::printf(" %d..%d |\n", all.dc_min, all.dc_max);
        }
    }
    std::printf("\n");
}

// An echo 6 dB down, 20 to 40 ms behind the burst. The echo outlasts the burst, so the bytes
// that its tail repeats may follow a message that came out right; a host that reads the
// message's length stops before them. Counted: messages that came out right (followed by
// anything or not), then where ours failed.
void echo_table(int trials, int first) {
    const std::vector<int> delays_ms = {20, 25, 30, 35};
    const std::vector<float> echo_levels = {-10, -25};
    std::printf("### Echo 6 dB down behind the burst: ours / spandsp's receiver, of %d\n\n",
                trials);
    std::printf(
        "spandsp's transmitter; the delay steps through each 5 ms column from trial to trial.\n"
        "Ours: messages that came out right, with or without bytes after them; in brackets `+n`:\n"
        "n of them followed by bytes (the echo's tail read as data), and the failures by stage:\n"
        "`s` no seizure, `c` no carrier after it, `w` wrong bytes.\n\n"
        "| Message | dBm0 |");
    for (int d : delays_ms) {
        std::printf(" %d-%d ms |", d, d + 5);
    }
    std::printf("\n|---|---|");
    for (size_t i = 0; i < delays_ms.size(); ++i) {
        std::printf("---|");
    }
    std::printf("\n");
    for (const message_kind& kind : layout_kinds()) {
        const std::vector<uint8_t> message = test::with_checksum(kind.body);
        for (float level : echo_levels) {
            const std::vector<int16_t> burst = test::adsi_signal(kind.standard, kind.body, level);
            std::printf("| %s | %g |", kind.name, level);
            for (int d : delays_ms) {
                tally t;
                for (int s = first; s < first + trials; ++s) {
                    const int delay = d * 8 + 40 * (s - first) / trials;
                    const auto line =
                        test::between_silences(test::with_echo(burst, delay, -6.0), lead_in(s));
                    t.add(run_line(kind.standard, message, line));
                }
                const int right = t.ours + t.extra;
                std::string why;
                const std::pair<int, const char*> parts[] = {{t.extra, "+"},
                                                             {trials - t.seizure, "s"},
                                                             {t.seizure - t.carrier, "c"},
                                                             {t.carrier - right, "w"}};
                for (const auto& [n, tag] : parts) {
                    if (n > 0) {
                        why += (why.empty() ? "" : " ") +
                               (tag[0] == '+' ? "+" + std::to_string(n) : std::to_string(n) + tag);
                    }
                }
                std::printf(" %d/%d%s |", right, t.spandsp,
                            why.empty() ? "" : (" (" + why + ")").c_str());
            }
            std::printf("\n");
        }
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const std::pair<const char*, void (*)(int, int)> tables[] = {{"spandsp", spandsp_table},
                                                                 {"own", own_generator_tables},
                                                                 {"clipped", clipped_table},
                                                                 {"echo", echo_table}};
    int trials = 20;
    int first = 0;
    bool usable = true;
    std::vector<void (*)(int, int)> chosen;
    for (int i = 1; i < argc && usable; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--trials" || arg == "--seed-base") && i + 1 < argc) {
            const char* text = argv[++i];
            char* end = nullptr;
            const long value = std::strtol(text, &end, 10);
            usable = end != text && *end == '\0' && value >= (arg == "--trials" ? 1 : 0) &&
                     value <= 1'000'000;
            (arg == "--trials" ? trials : first) = static_cast<int>(value);
            continue;
        }
        const auto* t = std::find_if(std::begin(tables), std::end(tables),
                                     [&](const auto& e) { return arg == e.first; });
        usable = t != std::end(tables);
        if (usable) {
            chosen.push_back(t->second);
        }
    }
    if (!usable) {
        std::fprintf(stderr,
                     "usage: %s [--trials N] [--seed-base S] [spandsp|own|clipped|echo...]\n",
                     argv[0]);
        return 2;
    }
    if (chosen.empty()) {
        for (const auto& t : tables) {
            chosen.push_back(t.second);
        }
    }
    for (auto* table : chosen) {
        table(trials, first);
    }
    return 0;
}
