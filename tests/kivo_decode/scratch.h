// A fresh folder per test for the files it writes, removed afterwards, and a way to run a
// program and collect what it printed.
#ifndef KIVO_DECODE_TESTS_SCRATCH_H
#define KIVO_DECODE_TESTS_SCRATCH_H

#include <filesystem>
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

std::vector<std::string> lines_of(const std::string& text);

}  // namespace kivo_decode::test

#endif
