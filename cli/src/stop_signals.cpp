#include "stop_signals.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace korva::cli {

namespace {

std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void note_signal(int signal) {
    int none = 0;
    received.compare_exchange_strong(none, signal);
}

void handle(int signal, int flags) {
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls: libsndfile and the file system calls never see EINTR.
    action.sa_flags = SA_RESTART | flags;
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

void install_stop_handlers() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal the caller has chosen to ignore (nohup, a background job) stays ignored.
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        handle(signal, SA_RESETHAND);
    }
    handle(SIGPIPE, 0);
    ::signal(SIGXFSZ, SIG_IGN);
}

int stop_signal() { return received.load(std::memory_order_relaxed); }

void stop_point() {
    if (const int signal = stop_signal()) throw Stopped(signal);
}

std::string signal_name(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        case SIGPIPE: return "SIGPIPE";
        default: return "signal " + std::to_string(signal);
    }
}

void end_by(int signal) {
    ::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal);  // in case the signal is blocked after all
}

}  // namespace korva::cli
