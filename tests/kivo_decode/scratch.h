// A fresh folder per test for the files it writes, removed afterwards, and a way to run a
// program and collect what it printed.
#ifndef KIVO_DECODE_TESTS_SCRATCH_H
#define KIVO_DECODE_TESTS_SCRATCH_H

#include <filesystem>
#include <functional>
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

// Runs program with args (no shell interpretation of either) and waits for it. Standard input
// is the file input_path, or empty.
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& input_path = "");

// What kivo-decode's schema check finds wrong with these JSON Lines: one line per fault, empty
// when every line is an object that the schema accepts and that holds only fields it lists.
std::string schema_faults(const std::string& json_lines);

// A program left running while the test goes on: its standard input is a pipe the test writes,
// what it prints is collected in files that can be read at any time. The destructor kills it if
// it is still running.
class running_program {
public:
    // extra_env: "NAME=value" entries added to the test's environment.
    running_program(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& extra_env = {});
    ~running_program();
    running_program(const running_program&) = delete;
    running_program& operator=(const running_program&) = delete;

    void write_input(const std::string& bytes);
    void close_input();
    std::string out() const;
    std::string err() const;
    // Waits for the program to end (closing its input first).
    run_result wait();
    int pid() const { return pid_; }

private:
    scratch_dir capture_;
    int pid_ = -1;
    int input_ = -1;
};

// Polls until condition() holds or the time (seconds) is up; returns what condition() last said.
bool eventually(const std::function<bool()>& condition, double seconds = 10.0);

std::vector<std::string> lines_of(const std::string& text);

}  // namespace kivo_decode::test

#endif
