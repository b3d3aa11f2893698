/*
 * Runs external programs for tests and collects their exit status and text, with temporary
 * folders, polling and JSON Lines helpers around that. One-shot runs go through spawn, which
 * redirects the standard streams to files in a scratch folder or to a pipe, and the files are read
 * back once the program has been waited for. child_program instead keeps pipes open to a live
 * program: two reader threads append its output to a shared state under one lock, and waiting
 * callers are woken as it grows. Its result is taken only after the process is reaped and both
 * threads are joined.
 */
#include "scratch.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testkit/scratch_folder.h"

// POSIX leaves it to the program to declare this variable; both ways of starting a program pass it
// on.
extern char** environ;

namespace kivo_decode::test {

scratch_dir::scratch_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kivo_decode_XXXXXX").string();
    // mkdtemp replaces the X's in pattern itself, so root_ can only be taken from it afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    root_ = pattern;
}

scratch_dir::~scratch_dir() {
    // With an error code remove_all reports failure instead of throwing, which must not happen in
    // a destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

namespace {

std::string slurp(const std::string& path) {
    return ::test::file_bytes(path);
}

// Starts program with standard input from stdin_path (or /dev/null), standard output to
// stdout_path or else onto the descriptor stdout_fd, and standard error to err_path, with the
// signals' default actions and an empty mask.
pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            const std::string& stdin_path, const std::string& stdout_path, int stdout_fd,
            const std::string& err_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(
        &actions, 0, stdin_path.empty() ? "/dev/null" : stdin_path.c_str(), O_RDONLY, 0);
    if (stdout_path.empty()) {
        // An empty stdout_path selects the descriptor. The copy made on descriptor 1 does not
        // inherit close-on-exec, so the program keeps it while the original pipe end closes at
        // exec.
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT,
                                         0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    // An ignored signal stays ignored across exec, and child_program's constructor ignores SIGPIPE
    // for the whole test process. Without this reset, a program started later would see write
    // errors where a shell would let SIGPIPE end it.
    sigfillset(&defaults);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // The array borrows the strings' storage, so program and args must stay unchanged until
    // posix_spawn returns. It needs the program's name first and a null pointer last.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number rather than setting errno. The check comes after both
    // destroy calls so that the throw leaks neither object.
    if (error != 0) {
        throw std::runtime_error("cannot run " + program);
    }
    return pid;
}

int exit_status(int status) {
    // The raw wait status is not the exit code: on Linux, exit code 3 arrives as 768 and is
    // unpacked to 3 here, while death by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string tool(const std::string& path, const std::string& package) {
    if (::access(path.c_str(), X_OK) != 0) {
        throw std::runtime_error(
            path + " is missing: make deps-test installs it (or apt-get install " + package + ")");
    }
    return path;
}

run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& stdin_path) {
    // The result is built before capture is destroyed, so the output file still exists when it is
    // read.
    const scratch_dir capture;
    const std::string out_path = capture.path("out");
    const run_result r = run_program_to(program, args, out_path, stdin_path);
    return run_result{r.status, slurp(out_path), r.err};
}

run_result run_program_to(const std::string& program, const std::vector<std::string>& args,
                          const std::string& stdout_path, const std::string& stdin_path) {
    const scratch_dir capture;
    const std::string err_path = capture.path("err");
    // stdout_path must not be empty here, since spawn would then try to use the -1 as a
    // descriptor. Both outputs go to files or devices rather than pipes, so nobody has to read
    // while the program runs.
    const pid_t pid = spawn(program, args, stdin_path, stdout_path, -1, err_path);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return run_result{exit_status(status), "", slurp(err_path)};
}

run_result run_program_into_head(const std::string& program, const std::vector<std::string>& args,
                                 size_t lines, const std::string& stdin_path,
                                 double timeout_seconds) {
    const scratch_dir capture;
    const std::string err_path = capture.path("err");
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Closing before the start means that even the program's first write finds no reader. The -1
    // makes the reading loop and the later close skip this end.
    if (lines == 0) {
        ::close(ends[0]);
        ends[0] = -1;
    }
    // The empty path makes spawn use the pipe. The test's own copy of the writing end is closed
    // straight afterwards, since read would otherwise never report end of file.
    const pid_t pid = spawn(program, args, stdin_path, "", ends[1], err_path);
    ::close(ends[1]);
    std::string out;
    size_t lines_read = 0;
    for (char c = 0; ends[0] >= 0 && lines_read < lines;) {
        const ssize_t n = ::read(ends[0], &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        out += c;
        lines_read += c == '\n' ? 1 : 0;
    }
    // This has to come before the wait: a program still writing gets SIGPIPE only once no reading
    // end is left.
    if (ends[0] >= 0) {
        ::close(ends[0]);
    }
    int status = 0;
    // The time runs from here, so the reading above does not count towards it.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    // With WNOHANG waitpid returns 0 while the program runs, and its pid once it has been reaped.
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return run_result{-1, out, slurp(err_path)};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return run_result{exit_status(status), out, slurp(err_path)};
}

std::string schema_faults(const std::string& json_lines) {
    const scratch_dir dir;
    const std::string lines = dir.path("lines.jsonl");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the checker opens it.
    std::ofstream(lines, std::ios::binary) << json_lines;
    const run_result r = run_program(SCHEMA_PYTHON, {SCHEMA_CHECK, SCHEMA_FILE, lines});
    return r.status == 0 ? std::string() : r.out + r.err;
}

bool eventually(const std::function<bool()>& condition, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            // The condition may have come true during the last sleep, so it gets one more look
            // after the time is up.
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Shared between the caller and the two reader threads. lock guards out and err until the threads
// are joined; input is -1 once closed; reaped keeps the pid, which the system may reuse, from
// being waited for twice.
struct child_program::state {
    pid_t pid = -1;
    int input = -1;
    std::mutex lock;
    std::condition_variable grew;
    std::string out;
    std::string err;
    std::thread out_reader;
    std::thread err_reader;
    bool reaped = false;
    int status = 0;
};

namespace {

// Body of a reader thread. It owns fd and closes it at end of file, which comes when the last copy
// of the pipe's writing end is closed.
void drain(int fd, std::string& into, std::mutex& lock, std::condition_variable& grew) {
    char buffer[4096];
    for (;;) {
        // The read blocks without holding the lock, so output() and errors() stay usable while the
        // program is quiet.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        const std::lock_guard<std::mutex> guard(lock);
        into.append(buffer, static_cast<size_t>(n));
        grew.notify_all();
    }
    ::close(fd);
}

}  // namespace

child_program::child_program(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& extra_env)
    : state_(std::make_unique<state>()) {
    int in[2];
    int out[2];
    int err[2];
    // Close-on-exec matters here: if the program inherited the writing end of its own input pipe,
    // it would never see that input end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Writing to a program that has ended must fail here, not end the test; the program gets
    // the signals' default actions and an empty mask all the same.
    std::signal(SIGPIPE, SIG_IGN);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // SIGPIPE alone is enough for what was ignored just above, because exec itself resets caught
    // signals to their default action.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
        envp.push_back(*e);
    }
    for (const std::string& e : extra_env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    const int error =
        posix_spawn(&state_->pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    // From here on both outcomes release the program's three pipe ends. If the test kept the
    // writing ends of out and err, the reader threads would never reach end of file.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The destructor does not run when a constructor throws, so the test's own ends are closed
    // here.
    if (error != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("cannot run " + program);
    }
    state_->input = in[1];
    // The threads start only after a successful spawn, and hold a pointer to the heap-allocated
    // state, whose address stays fixed. Each takes over its descriptor.
    state* s = state_.get();
    s->out_reader = std::thread([s, fd = out[0]] { drain(fd, s->out, s->lock, s->grew); });
    s->err_reader = std::thread([s, fd = err[0]] { drain(fd, s->err, s->lock, s->grew); });
}

child_program::~child_program() {
    if (!state_->reaped) {
        ::kill(state_->pid, SIGKILL);
        // Besides reaping, this joins the threads: destroying a std::thread that is still joinable
        // ends the whole process.
        wait();
    }
}

void child_program::write(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // A pipe may accept only part of the data, so the loop moves on by what was taken. With
        // SIGPIPE ignored, a program that has closed its input shows up as an error here and
        // throws, as does a call after close_input.
        const ssize_t n = ::write(state_->input, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::runtime_error("writing to the program failed");
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

void child_program::close_input() {
    if (state_->input >= 0) {
        ::close(state_->input);
        state_->input = -1;
    }
}

bool child_program::wait_for_output(const std::string& text, double timeout_seconds) {
    std::unique_lock<std::mutex> guard(state_->lock);
    // The predicate is tested before the first wait, so text already received returns at once. It
    // searches everything received so far, which finds text split across two reads, and ignores
    // wake-ups caused by standard error.
    return state_->grew.wait_for(guard, std::chrono::duration<double>(timeout_seconds),
                                 [&] { return state_->out.find(text) != std::string::npos; });
}

std::string child_program::output() {
    const std::lock_guard<std::mutex> guard(state_->lock);
    return state_->out;
}

std::string child_program::errors() {
    const std::lock_guard<std::mutex> guard(state_->lock);
    return state_->err;
}

void child_program::send_signal(int signal_number) {
    ::kill(state_->pid, signal_number);
}

run_result child_program::wait() {
    // Closing the input comes first, since a program that reads to the end of its input would
    // otherwise never exit and the wait would hang.
    close_input();
    if (!state_->reaped) {
        ::waitpid(state_->pid, &state_->status, 0);
        state_->reaped = true;
        // Joining makes the output complete, as the threads run to end of file; after it out and
        // err can be read without the lock. Later calls skip this block and return the same
        // result.
        state_->out_reader.join();
        state_->err_reader.join();
    }
    const int status = state_->status;
    return run_result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, state_->out, state_->err};
}

run_result child_program::wait_for_exit(double timeout_seconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    // The input stays open during this polling, so only an exit of the program's own accord is
    // seen here.
    while (!state_->reaped && std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(state_->pid, &state_->status, WNOHANG) == state_->pid) {
            state_->reaped = true;
            state_->out_reader.join();
            state_->err_reader.join();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!state_->reaped) {
        ::kill(state_->pid, SIGKILL);
    }
    // Collects a program that was just killed, giving -1, or simply returns the stored result if
    // the loop already reaped it.
    return wait();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line: "a\nb" and "a\nb\n" both give two lines, and empty text
    // gives none. Blank lines in between are kept.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<nlohmann::json> json_lines(const std::string& out) {
    // EXPECT_EQ records a schema fault without stopping, so the objects are still parsed and
    // returned.
    EXPECT_EQ(schema_faults(out), "");
    std::vector<nlohmann::json> objects;
    for (const std::string& line : lines_of(out)) {
        objects.push_back(nlohmann::json::parse(line));
    }
    return objects;
}

std::vector<nlohmann::json> of_type(const std::vector<nlohmann::json>& all,
                                    const std::string& type) {
    std::vector<nlohmann::json> out;
    for (const nlohmann::json& o : all) {
        // Each object must have a "type", because reading an absent key from a const object is not
        // allowed.
        if (o["type"] == type) {
            out.push_back(o);
        }
    }
    return out;
}

std::string call_recording(const std::string& call_synth, const scratch_dir& dir,
                           const std::string& name, std::vector<std::string> args) {
    const std::string wav = dir.path(name);
    // args is a copy, so the caller's list is untouched. For the name "a.wav" the added arguments
    // are --events, DIR/a.wav.events and DIR/a.wav, the recording coming last.
    args.insert(args.end(), {"--events", wav + ".events", wav});
    const run_result r = run_program(call_synth, args);
    EXPECT_EQ(r.status, 0) << r.err;
    return wav;
}

void make_socket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds, so the zero left by the initialisation
    // above ends the path.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    // A failed ASSERT_EQ returns from the function without a value, which is why make_socket has
    // to return void.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the socket file stays
}

}  // namespace kivo_decode::test
