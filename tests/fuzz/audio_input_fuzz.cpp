// kivo-decode's audio input: any file's bytes, read as audio of any format libsndfile knows or
// as headerless samples, open or are refused with an input_error; an opened file describes
// itself sensibly and reads to its end in 8000 Hz samples.
//
// Input: a settings byte (bit 0: headerless; bits 1-3: the headerless rate; bits 4-5: the
// channel asked for, 0 for none), then the file's bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "decode/audio_input.h"
#include "fuzz/fuzz_input.h"

namespace {

using fuzz::check;
using fuzz::memory_file;
using namespace vornak_decode;

constexpr int raw_rates[] = {8000, 16000, 11025, 44100, 48000, 4000, 22050, 96000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::input in(data, size);
    const uint8_t choice = in.u8();
    input_request request;
    if ((choice & 1) != 0) {  // --raw at one of the rates
        request.raw.type = "raw";
        request.raw.rate = raw_rates[choice >> 1 & 7];
        request.raw.encoding = sample_encoding::signed_integer;
        request.raw.bits = 16;
        request.raw.order = byte_order::little;
    }
    request.channel = (choice >> 4 & 3) == 3 ? every_channel : choice >> 4 & 3;
    const memory_file file(in.rest());
    try {
        audio_source source(file.path(), request);
        const audio_info& info = source.info();
        check(info.rate > 0 && info.channels >= 1 && info.frames > 0, "a sensible description");
        check(!info.decoded.empty(), "a channel to decode");
        for (const int c : info.decoded) {
            check(c >= 1 && c <= info.channels, "a channel the file has");
        }
        check(info.converted == (info.rate != tool_rate), "converted when not at 8000 Hz");
        std::vector<int16_t> block(1600 * info.decoded.size());
        for (;;) {
            const size_t got = source.read(block);
            check(got <= block.size(), "no more samples than asked for");
            if (got < block.size()) {
                check(source.read(block) == 0, "nothing after the end");
                break;
            }
        }
    } catch (const input_error& e) {
        check(e.what()[0] != '\0', "a refusal gives its reason");
    }
    return 0;
}
