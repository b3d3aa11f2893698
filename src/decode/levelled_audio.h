// The levelled audio of one input as it is decoded: 16-bit samples at 8000 Hz, WAV, FLAC or raw
// by the name's ending, written by libsndfile under the rule of output_file.h. A file's audio goes
// to a temporary file that takes the name once complete. A stream's goes straight to the file
// named, its header made true after every frame, so that whoever reads the file meanwhile finds
// what has arrived. To a FIFO or a device that cannot go back, WAV goes with a header that
// declares the largest length (readers take it for "until the stream ends"), since the header
// can never be rewritten there. One levelled_audio belongs to one thread.
#ifndef VORNAK_DECODE_LEVELLED_AUDIO_H
#define VORNAK_DECODE_LEVELLED_AUDIO_H

#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>

#include "decode/output_file.h"

typedef struct sf_private_tag SNDFILE;

namespace vornak_decode {

class levelled_audio {
public:
    // output_error (output_stopped for a stop) when path cannot be opened.
    levelled_audio(const std::string& path, int channels, bool stream,
                   const std::stop_token& stop = {});
    ~levelled_audio();  // not finished: what the rule keeps of it (a temporary file is removed)
    levelled_audio(const levelled_audio&) = delete;
    levelled_audio& operator=(const levelled_audio&) = delete;

    // Sample frames, the channels interleaved; output_error when they cannot be written.
    void write(std::span<const int16_t> interleaved);
    // Completes the header and puts the file in its place; output_error if that fails.
    void finish();

private:
    struct sndfile_close {
        void operator()(SNDFILE* file) const;
    };

    output_file file_;
    int channels_;
    std::unique_ptr<SNDFILE, sndfile_close> sndfile_;
};

}  // namespace vornak_decode

#endif
