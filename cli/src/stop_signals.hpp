#pragma once
// Ctrl-C, SIGTERM, SIGHUP and a closed stdout pipe stop a run at its next safe
// point instead of killing it: the handlers only note the signal, and the work
// asks for it between pieces, file blocks and loops, so that what is half
// written can be taken away before the program ends.
#include <exception>
#include <string>

namespace korva::cli {

// Thrown at a safe point once a stop signal has come.
struct Stopped : std::exception {
    int signal;
    std::string written = "nothing written";  // what the run leaves, for the line that ends it
    explicit Stopped(int s) : signal(s) {}
    const char* what() const noexcept override { return "stopped by a signal"; }
};

// Installs the handlers (SIGINT, SIGTERM, SIGHUP once each: a second one ends
// the program at once; SIGPIPE every time) and ignores SIGXFSZ, so that a file
// size limit is an error to report rather than a kill.
void install_stop_handlers();

// The signal that asked the run to stop, or 0.
int stop_signal();
// Throws Stopped if a stop signal has come.
void stop_point();

// "SIGINT" for SIGINT, and so on.
std::string signal_name(int signal);

// Ends the program as the signal would have, once the run has cleaned up:
// the shell sees status 128 + signal (130 for SIGINT, 143 for SIGTERM).
[[noreturn]] void end_by(int signal);

}  // namespace korva::cli
