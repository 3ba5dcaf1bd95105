// Running another program and waiting for it: started from an argument
// vector (never through a shell), its input written and its output read
// together so that neither side can stall on a full pipe.
#pragma once
#include <spawn.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace platform::child {

// Where the child's standard output or error goes.
enum class Stream { capture, null, inherit };

struct Command {
    // argv[0] is the program: a path, or a bare name looked up in PATH.
    std::vector<std::string> argv;
    // "NAME=value" entries set over this process's environment.
    std::vector<std::string> env;
    // The folder it starts in; nothing: this process's.
    std::optional<std::filesystem::path> folder;
    // Written to its standard input, which then ends; nothing: the null device.
    std::optional<std::string> input;
    Stream out = Stream::capture;
    Stream err = Stream::capture;
    // A process group of its own, so that a time-out ends what it started too.
    bool own_group = false;
    // Longest wait for it to end; then it (and its group) is killed.
    std::optional<std::chrono::milliseconds> limit;
    // How long its output is still read once it ended: a program it left
    // behind may hold the pipes open. Nothing: until they close.
    std::optional<std::chrono::milliseconds> linger;
};

struct Ran {
    int status = 0;  // as waitpid gives it
    std::string out, err;
    // False where `linger` ran out before the pipe closed.
    bool out_whole = true, err_whole = true;
    // It didn't end within `limit` and was killed.
    bool timed_out = false;

    bool ok() const;
    // The exit code; -1 when it ended otherwise.
    int exit_code() const;
};

// Starts the program and waits for it; the error is why it couldn't start.
std::expected<Ran, std::error_code> run(const Command& command);

// Starts the program (argv[0] as in Command) with every stream on the null
// device and leaves it running; it is reaped in the background.
std::expected<void, std::error_code> start_detached(const std::vector<std::string>& argv);

// The texts as exec takes an argv or environment: pointers into them, then
// a null. The texts must outlive the pointers.
std::vector<char*> c_strings(std::vector<std::string>& texts);

// Makes the child start with no signal blocked and SIGPIPE at its default,
// whatever the spawning thread had; gives the flags that says, for the
// caller to add its own to before posix_spawnattr_setflags.
short default_signals(posix_spawnattr_t& attr);

}  // namespace platform::child
