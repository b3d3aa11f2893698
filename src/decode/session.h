// vornak_decode, the decoding engine under kivo-decode and the Python package: it decodes one
// input (a file, a pipe, a sound device or other device, standard input "-", or samples in
// memory) as a recorder's host would. One tool with its own finding recorder per decoded channel;
// plug-in before the first frame (a plug-in that the events open with at time 0 is that one),
// then 20 ms frames with the line events (the same for every channel) handed over between them
// at their times; the levelled frames written out if asked (levelled_audio.h). Beside each tool,
// unless the tool alone is asked for, a line receiver (vornak_cid) takes each frame before the
// tool levels it and the same events; the two receivers' caller IDs become one timeline
// (caller_id_merge.h). Findings of the decoders chosen go to the report as soon as they are known
// (report.h, decoder_choice.h); the objects and rows that programs print them as are in
// finding_objects.h and csv_rows.h.
//
// A stop asked for through the stop token ends the input after the current frame: what was found
// is reported and the levelled audio closed with a valid header. Any number of sessions may run
// at once on separate threads; each uses only its own tools.
#ifndef VORNAK_DECODE_SESSION_H
#define VORNAK_DECODE_SESSION_H

#include <stop_token>
#include <string>
#include <vector>

#include "decode/audio_input.h"
#include "decode/caller_id_merge.h"
#include "decode/decoder_choice.h"
#include "decode/events_file.h"
#include "decode/report.h"

namespace vornak_decode {

struct decode_request {
    input_request input;
    std::vector<timed_event> events;  // in time order (sort_events)
    bool no_agc = false;
    // The findings reported, and counted in the summary.
    decoder_choice decoders = decoder_choice::all();
    // Which receivers find caller IDs.
    receiver_choice receivers = receiver_choice::both;
    // Where the levelled audio goes (.wav, .flac or .raw by its name); empty for nowhere.
    std::string out_path;
};

// Never throw (but std::bad_alloc): whatever stops the input is reported (report::error) with
// the findings up to that point. Return false when the input could not be decoded to its end.
bool decode_input(const std::string& path, const decode_request& request, report& rep,
                  std::stop_token stop = {});
bool decode_input(const memory_audio& samples, const decode_request& request, report& rep,
                  std::stop_token stop = {});

}  // namespace vornak_decode

#endif
