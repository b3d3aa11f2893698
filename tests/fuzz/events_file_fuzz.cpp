// kivo-decode's --events input: any text is read into events or refused with an events_error
// that names the file and line; every event read lies within the accepted times, on the frame
// its time gives. The same text read through a file gives the same outcome.
//
// Input: the file's text.

#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include "decode/events_file.h"
#include "fuzz/fuzz_input.h"

namespace {

using fuzz::check;
using namespace vornak_decode;

struct outcome {
    std::optional<std::vector<timed_event>> events;
    std::string error;
    bool operator==(const outcome&) const = default;
};

template <typename Read>
outcome run(Read read) {
    try {
        return {read(), ""};
    } catch (const events_error& e) {
        return {std::nullopt, e.what()};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const fuzz::memory_file file(std::span<const uint8_t>(data, size));
    const std::string name = file.path();
    const outcome parsed = run([&] {
        std::istringstream in(text);
        return parse_event_lines(in, name);
    });
    if (parsed.events) {
        for (const timed_event& e : *parsed.events) {
            check(std::isfinite(e.seconds) && e.seconds >= 0 && e.seconds <= 1e6,
                  "event times lie within 0 to 1000000 s");
            check(e.frame == static_cast<int64_t>(std::ceil(e.seconds * 50 - 1e-6)),
                  "an event lies on the first frame at or after its time");
        }
    } else {
        check(parsed.error.starts_with(name + ":"), "a refusal names the file and line");
    }
    check(run([&] { return read_events_file(name); }) == parsed,
          "the file gives what its text gives");
    return 0;
}
