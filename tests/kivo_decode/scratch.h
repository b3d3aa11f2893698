// A fresh folder per test for the files it writes, removed afterwards, and a way to run a
// program and collect what it printed.
#ifndef KIVO_DECODE_TESTS_SCRATCH_H
#define KIVO_DECODE_TESTS_SCRATCH_H

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kivo_decode::test {

class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    std::string path(const std::string& name) const { return (root_ / name).string(); }

private:
    std::filesystem::path root_;
};

struct run_result {
    int status;  // the exit status; -1 if the program did not exit normally
    std::string out;
    std::string err;
};

// path, a program of Debian's package that a test runs; std::runtime_error with the command that
// installs it when it is missing.
std::string tool(const std::string& path, const std::string& package);

// Runs program with args (no shell interpretation of either) and waits for it. Standard input
// is the file stdin_path when given, else empty.
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& stdin_path = "");

// As run_program, with standard output going to stdout_path (a file or device such as
// /dev/full) instead of being collected; out is empty.
run_result run_program_to(const std::string& program, const std::vector<std::string>& args,
                          const std::string& stdout_path, const std::string& stdin_path = "");

// As `program ARGS | head -n LINES`: standard output is a pipe of which the first `lines` lines
// are read (out holds them) before its reading end is closed; with 0 it is closed before the
// program starts. The program gets SIGPIPE's default action, as from a shell, and has
// timeout_seconds to end after that; then it is killed (status -1).
run_result run_program_into_head(const std::string& program, const std::vector<std::string>& args,
                                 size_t lines, const std::string& stdin_path = "",
                                 double timeout_seconds = 30);

// What kivo-decode's schema check finds wrong with these JSON Lines: one line per fault, empty
// when every line is an object that the schema accepts and that holds only fields it lists.
std::string schema_faults(const std::string& json_lines);

// Polls until condition() holds or the time (seconds) is up; returns what condition() last said.
bool eventually(const std::function<bool()>& condition, double seconds = 10.0);

// A program running with pipes on its standard input, output and error, which it reads as it
// comes: for what a program does before its input ends.
class child_program {
public:
    // extra_env: "NAME=value" entries added to the test's environment.
    child_program(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& extra_env = {});
    ~child_program();  // kills it if still running
    child_program(const child_program&) = delete;
    child_program& operator=(const child_program&) = delete;

    void write(const void* data, size_t size);
    void close_input();
    // Waits until standard output holds text, at most timeout_seconds; true if it does.
    bool wait_for_output(const std::string& text, double timeout_seconds);
    std::string output();
    std::string errors();
    void send_signal(int signal_number);
    // Closes standard input if still open, waits for the program and for its output.
    run_result wait();
    // Waits at most timeout_seconds for the program to end by itself, its standard input left
    // open; kills it if it does not (status -1).
    run_result wait_for_exit(double timeout_seconds);

private:
    struct state;
    std::unique_ptr<state> state_;
};

std::vector<std::string> lines_of(const std::string& text);

// kivo-decode's JSON Lines, one object a line (a line that is not JSON throws, and fails the
// test); every line must also be what the schema describes.
std::vector<nlohmann::json> json_lines(const std::string& out);
// The objects among all whose "type" is type.
std::vector<nlohmann::json> of_type(const std::vector<nlohmann::json>& all,
                                    const std::string& type);

// The tool's findings among the objects of a decoding with the line receiver on: every finding
// the tool made (source tool or both) and every one it made that the line receiver's reading
// stands in front of (its other), each without what the line receiver added; what the tool
// alone would have printed, the summary's counts of caller IDs apart.
// Json is nlohmann::json (kivo-decode's output read back) or its ordered form (the engine's).
template <class Json>
std::vector<Json> tool_findings(const std::vector<Json>& all) {
    std::vector<Json> out;
    for (Json o : all) {
        if (o.value("source", "tool") == "line") {
            if (!o.contains("other") || o["other"]["source"] != "tool") {
                continue;
            }
            Json own = {{"file", o["file"]}, {"type", o["type"]}, {"channel", o["channel"]}};
            own.update(o["other"]);
            o = std::move(own);
        }
        for (const char* added :
             {"source", "audio_start", "audio_end", "reception", "form", "other"}) {
            o.erase(added);
        }
        out.push_back(std::move(o));
    }
    return out;
}

// A call recording made by call_synth with args, and its events file (name.events), in dir;
// returns the recording's path.
std::string call_recording(const std::string& call_synth, const scratch_dir& dir,
                           const std::string& name, std::vector<std::string> args);

// A Unix socket's file at path, with nothing listening behind it.
void make_socket(const std::string& path);

// Seconds of the steady clock since start.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace kivo_decode::test

#endif
