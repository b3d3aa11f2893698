/*
 * Checks what a vector of command-line arguments turns into, calling the parser directly and
 * comparing the options it returns. Accepted lines are followed on through the two steps that
 * consume those options: resolving the raw sample format and building the decoding request.
 * Refused lines are held in a table, each with the exact text of the exception it must raise. The
 * tests share no state.
 */
#include "options.h"

#include <gtest/gtest.h>

namespace kivo_decode {
namespace {

using namespace vornak_decode;

TEST(Options, CommandLineWithEveryOption) {
    // Values come in three forms here: as the next argument, after an equals sign, and attached to
    // a short option (-j3, -b24). The "--" ends the options, so "-a.raw" is an input; before it,
    // the same text would be read as -a with a value, as -aDTMF is below.
    const options o = parse_command_line({"--event",   "3:5",    "--event=1:ringing",
                                          "--no-agc",  "--json", "-j3",
                                          "--channel", "2",      "-q",
                                          "-S",        "-t",     "RAW",
                                          "-r",        "16k",    "-e",
                                          "unsigned",  "-b24",   "-c",
                                          "2",         "-B",     "--out",
                                          "x.WAV",     "--",     "-a.raw"});
    EXPECT_EQ(o.inputs, std::vector<std::string>{"-a.raw"});
    // Fatal on a mismatch, because the next lines index into the vector.
    ASSERT_EQ(o.events.size(), 2u);
    // "1:ringing" was given second but has the earlier time, so it moves ahead of "3:5"; its name
    // has become code 4.
    EXPECT_EQ(o.events[0].code, 4u);  // in time order
    EXPECT_EQ(o.events[1].code, 5u);
    EXPECT_TRUE(o.no_agc);
    EXPECT_EQ(o.format, output_format::json);
    EXPECT_EQ(o.jobs, 3u);
    EXPECT_EQ(o.channel, 2);
    EXPECT_TRUE(o.quiet && o.show_progress);
    // The type given as RAW is stored in lower case, whereas the output name x.WAV below keeps its
    // case.
    EXPECT_EQ(o.raw.type, "raw");
    // The suffix k multiplies by 1000, so 16k becomes 16000.
    EXPECT_EQ(o.raw.rate, 16000.0);
    EXPECT_EQ(o.raw.encoding, sample_encoding::unsigned_integer);
    EXPECT_EQ(o.raw.bits, 24);
    EXPECT_EQ(o.raw.channels, 2);
    EXPECT_EQ(o.raw.order, byte_order::big);
    EXPECT_EQ(o.out_file, "x.WAV");

    // The baseline that later checks in this test return to. A lone "-" counts as an input, not as
    // a malformed option.
    const options defaults = parse_command_line({"a.wav", "-"});
    EXPECT_EQ(defaults.inputs, (std::vector<std::string>{"a.wav", "-"}));
    // Zero can only mean that nothing was chosen, for the jobs and for the channel below: -j0 and
    // --channel 0 are both refused.
    EXPECT_EQ(defaults.jobs, 0u);
    EXPECT_EQ(defaults.channel, 0);
    EXPECT_EQ(defaults.format, output_format::text);
    EXPECT_TRUE(defaults.raw.type.empty());
    EXPECT_FALSE(defaults.raw.describe_samples());
    EXPECT_FALSE(defaults.no_agc || defaults.quiet || defaults.show_progress);

    const options outputs =
        parse_command_line({"--report-dir", "pages", "--mqtt", "mqtt://h/p", "--mqtt-password-file",
                            "pw", "--mqtt-cafile", "ca.pem", "--mqtt-wait", "0", "a.wav"});
    EXPECT_EQ(outputs.report_dir, "pages");
    EXPECT_EQ(outputs.mqtt_url, "mqtt://h/p");
    EXPECT_EQ(outputs.mqtt_password_file, "pw");
    EXPECT_EQ(outputs.mqtt_cafile, "ca.pem");
    // An explicit 0 is a valid wait and must stay distinct from an absent option, which gives 10.
    EXPECT_EQ(outputs.mqtt_wait, 0);
    EXPECT_EQ(defaults.mqtt_wait, 10);

    EXPECT_EQ(parse_command_line({"--channel", "all", "--csv", "a.wav"}).channel, all_channels);
    EXPECT_EQ(defaults.receivers, receiver_choice::both);
    // The receiver choice has to survive the step from options to request, both as the default and
    // when given.
    EXPECT_EQ(request_for(defaults).receivers, receiver_choice::both);
    EXPECT_EQ(request_for(parse_command_line({"--receiver=tool", "a.wav"})).receivers,
              receiver_choice::tool);
    EXPECT_EQ(parse_command_line({"--receiver", "line", "a.wav"}).receivers, receiver_choice::line);

    // Devices take their place among the inputs; -a chooses decoders in any case.
    const options live = parse_command_line(
        {"-aDTMF", "a.wav", "--device", "hw:1", "-", "--extensions=.WAV,ul", "--device=default"});
    EXPECT_EQ(live.inputs, (std::vector<std::string>{"a.wav", "hw:1", "-", "default"}));
    // These are positions in inputs, not names: hw:1 is at 1 and default at 3, counting from 0.
    // Reordering or filtering inputs without renumbering would mark the wrong entries as devices.
    EXPECT_EQ(live.devices, (std::vector<size_t>{1, 3}));
    // The list is split at commas, and ".WAV" loses its dot and its capitals.
    EXPECT_EQ(live.extensions, (std::vector<std::string>{"wav", "ul"}));
    decoder_choice keys_only;
    keys_only.add(*find_decoder("dtmf"));
    EXPECT_EQ(live.decoders, keys_only);
    EXPECT_EQ(defaults.decoders, decoder_choice::all());
    EXPECT_TRUE(defaults.devices.empty() && defaults.extensions.empty());
    // Repeated decoder options add up, in either spelling: cid and then dtmf gives the full set,
    // not just the last one named.
    EXPECT_EQ(parse_command_line({"-a", "cid", "--decoder", "dtmf", "a.wav"}).decoders,
              decoder_choice::all());
    // Help and version are accepted without an input, while --json alone is refused for lacking
    // one.
    EXPECT_TRUE(parse_command_line({"--help"}).help);
    EXPECT_TRUE(parse_command_line({"--version"}).version);
}

TEST(Options, RawShorthandIsSignedSixteenBitLittleEndian) {
    const options o = parse_command_line({"--raw", "a.raw"});
    // No rate or channel count was given, so 8000 and 1 are defaults filled in when the format is
    // resolved.
    EXPECT_EQ(resolve_raw(o.raw, o.raw.type),
              (raw_format{8000, sample_encoding::signed_integer, 16, 1, false}));
    // A rate and a channel count may be combined with --raw and replace its defaults; the encoding
    // and width stay as they were.
    const options faster = parse_command_line({"--raw", "--rate", "44100", "-c", "2", "a.raw"});
    EXPECT_EQ(resolve_raw(faster.raw, faster.raw.type),
              (raw_format{44100, sample_encoding::signed_integer, 16, 2, false}));
}

// Events are ordered by time alone, and the ordering must be stable. Given 2:7, 1:5, 2:4, the
// codes come out as 5, 7, 4; comparing codes as well would put 4 before 7.
TEST(Options, EventsAtOneTimeKeepTheOrderGiven) {
    const options o =
        parse_command_line({"--event", "2:7", "--event", "1:5", "--event", "2:4", "a.wav"});
    ASSERT_EQ(o.events.size(), 3u);
    EXPECT_EQ(o.events[0].code, 5u);
    EXPECT_EQ(o.events[1].code, 7u);
    EXPECT_EQ(o.events[2].code, 4u);
}

TEST(Options, UnusableCommandLinesAreRefused) {
    struct Case {
        std::vector<std::string> args;
        // The whole text, compared for equality, so rewording a message means changing its row.
        // The option is not always quoted as typed: -j0 and --jobs many are answered with their
        // own spelling, but --rate 100 is answered as -r.
        std::string message;
    };
    // The --events row shows that the event file is read during parsing, so a missing file is
    // refused here with the system's error text in the message.
    const Case cases[] = {
        {{}, "no input files"},
        {{"--json"}, "no input files"},
        {{"--out", "x.wav", "a.wav", "b.wav"},
         "--out takes the audio of one input; use --out-dir for several"},
        {{"--out", "x.wav", "--out-dir", "d", "a.wav"}, "--out and --out-dir exclude each other"},
        {{"--out", "x.mp3", "a.wav"},
         "--out needs a name ending in .wav, .flac or .raw, not 'x.mp3'"},
        {{"--rate", "16000", "a.wav"},
         "-r, -e, -b, -c and the byte order describe headerless input: add -t raw (or a raw type "
         "such as -t sw), or use --raw"},
        {{"-t", "wav", "-e", "mu-law", "a.wav"},
         "-r, -e, -b, -c and the byte order describe headerless input: add -t raw (or a raw type "
         "such as -t sw), or use --raw"},
        {{"-t", "mp9", "a"},
         "-t mp9 is not a type kivo-decode reads (raw, ul, al, sw, s16, f32, ...; wav, flac, au, "
         "... read by their header)"},
        {{"-t", "raw", "-e", "signed", "-b", "16", "a"},
         "-t raw needs the sample rate: -r RATE (8000, 44100, 44.1k)"},
        {{"--raw", "-e", "mu-law", "a"},
         "--raw is signed 16-bit little-endian: for another format say -t raw with -e, -b and "
         "-L, -B or -x"},
        {{"-t", "raw", "-r", "8k", "-L", "-B", "-e", "s", "-b", "16", "a"},
         "-L, -B, -x and --endian say different byte orders"},
        {{"--endian", "middle", "a"}, "--endian needs little, big or swap, not 'middle'"},
        {{"--json", "--csv", "a"}, "--json and --csv exclude each other"},
        {{"-", "-"}, "standard input ('-') can be read once"},
        {{"--out", "-", "a.wav"}, "--out - : standard output carries the findings; name a file"},
        {{"--report", "-", "a.wav"},
         "--report - : standard output carries the findings; name a file"},
        {{"--report", "p.html", "a.wav", "b.wav"},
         "--report takes the call page of one input; use --report-dir for several"},
        {{"--report", "p.html", "--report-dir", "d", "a.wav"},
         "--report and --report-dir exclude each other"},
        {{"--mqtt-cafile", "ca.pem", "a.wav"},
         "--mqtt-password-file, --mqtt-cafile and --mqtt-wait need --mqtt"},
        {{"--mqtt", "mqtt://h/p", "--mqtt-wait", "-1", "a.wav"},
         "--mqtt-wait needs a whole number from 0 to 3600, not '-1'"},
        {{"--channel", "both", "a.wav"},
         "--channel needs a whole number from 1 to 1024, not 'both'"},
        {{"-j0", "a.wav"}, "-j needs a whole number from 1 to 1024, not '0'"},
        {{"--jobs", "many", "a.wav"}, "--jobs needs a whole number from 1 to 1024, not 'many'"},
        {{"--channel", "0", "a.wav"}, "--channel needs a whole number from 1 to 1024, not '0'"},
        {{"--raw", "--rate", "100", "a.raw"},
         "-r needs a sample rate from 1000 to 768000 Hz (8000, 44100, 44.1k), not '100'"},
        {{"--loud", "a.wav"}, "unknown option --loud"},
        {{"a.wav", "--event"}, "--event needs a value"},
        {{"--json=yes", "a.wav"}, "--json takes no value"},
        {{"--events", "/nonexistent/events", "a.wav"},
         "cannot read the event file /nonexistent/events: No such file or directory"},
        {{"-a", "fsk", "a.wav"},
         "-a fsk: the decoders are cid (caller ID: FSK messages with their carrier and stray "
         "bytes, caller IDs sent as keys, and alerting signals with their acknowledgements), "
         "dtmf (DTMF keys, one by one and gathered into strings)"},
        {{"--receiver", "Line", "a.wav"},
         "--receiver Line: the receivers are tool, line and both (the default)"},
        {{"--device", "", "a.wav"},
         "--device needs the name of a sound device (default, hw:1, ...)"},
        {{"--extensions", "wav,,flac", "a"},
         "--extensions needs extensions separated by commas (wav,flac,ul), not 'wav,,flac'"},
        {{"--extensions", "tar.gz", "a"},
         "--extensions needs extensions separated by commas (wav,flac,ul), not 'tar.gz'"},
    };
    for (const Case& c : cases) {
        // All rows fail at the same few lines, so the expected message identifies the one at
        // fault.
        SCOPED_TRACE(c.message);
        try {
            parse_command_line(c.args);
            // Reached only if the parser returned normally. The failure is not fatal, so the
            // remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const usage_error& e) {
            // Only usage_error is caught; an exception of another type leaves the loop and fails
            // the test with the later rows untried.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace kivo_decode
