#include "catalogue_render.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bank.hpp"
#include "failure.hpp"
#include "piece_threads.hpp"
#include "render_command.hpp"
#include "shown_text.hpp"
#include "staged_folder.hpp"
#include "stop_signals.hpp"
#include "styles.hpp"
#include "usage_error.hpp"

namespace fs = std::filesystem;

namespace korva::cli {

namespace {

// The memory a run may use: the machine's, or less under a limit (ulimit -v).
double memory_bytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    double bytes = pages > 0 && page > 0 ? static_cast<double>(pages) * static_cast<double>(page) : 0.0;
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        bytes = bytes > 0.0 ? std::min(bytes, static_cast<double>(limit.rlim_cur)) : static_cast<double>(limit.rlim_cur);
    return bytes;
}

// A render needs about 1.3 times its four stems, and the longest loop is 96
// beats at 60 bpm.
double loop_bytes(uint32_t rate) { return 1.3 * 4.0 * 2.0 * 96.0 * static_cast<double>(rate) * sizeof(float); }

std::string gigabytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    return text;
}

// Renders running at once: by default one per core, but no more than fit in
// half the memory; an explicit count as asked, but no more than fit in all of it.
uint32_t jobs_for(const RenderOptions& options, size_t loops) {
    const double memory = memory_bytes(), per_loop = loop_bytes(options.rate);
    const uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
    if (options.jobs == 0) {
        if (memory <= 0.0) return cores;
        return std::clamp(static_cast<uint32_t>(0.5 * memory / per_loop), 1u, cores);
    }
    const auto wanted = static_cast<uint32_t>(std::min<size_t>(options.jobs, loops));
    if (memory <= 0.0) return wanted;
    const uint32_t fit = std::max(1u, static_cast<uint32_t>(std::min(memory / per_loop, 1e6)));
    if (wanted <= fit) return wanted;
    std::fprintf(stderr, "korva-lu: --jobs %u lowered to %u: a loop at %u Hz may need %s, and the memory (%s) holds %u\n",
                 options.jobs, fit, options.rate, gigabytes(per_loop).c_str(), gigabytes(memory).c_str(), fit);
    return fit;
}

// Progress on stderr: a bar redrawn in place on a terminal, a line per loop
// otherwise.
class Progress {
public:
    explicit Progress(size_t total) : total_(total), terminal_(::isatty(STDERR_FILENO) == 1) {}

    // Clears the bar so that other output can be written on its line.
    void hide() {
        if (terminal_ && shown_) std::fputs("\r\033[K", stderr);
        shown_ = false;
    }

    void done(size_t finished, const std::string& label) {
        if (terminal_) {
            constexpr size_t WIDTH = 30;
            const size_t filled = WIDTH * finished / total_;
            std::string bar = "\r[" + std::string(filled, '#') + std::string(WIDTH - filled, '.') + "] " +
                              std::to_string(finished) + "/" + std::to_string(total_) + " " + label + "\033[K";
            std::fputs(bar.c_str(), stderr);
            shown_ = true;
        } else {
            std::fprintf(stderr, "[%zu/%zu] %s\n", finished, total_, label.c_str());
        }
        std::fflush(stderr);
    }

    void finish() {
        if (terminal_ && shown_) std::fputs("\n", stderr);
        shown_ = false;
        std::fflush(stderr);
    }

private:
    size_t total_;
    bool terminal_;
    bool shown_ = false;
};

std::string label(const RenderItem& item) {
    return std::string(STYLES[item.style].text_id) + "-" + std::to_string(item.beat);
}

}  // namespace

void run_catalogue(const RenderOptions& options, std::ostream& out) {
    const std::vector<RenderItem>& items = options.items;
    const std::vector<std::string>& names = loop_file_names();

    // Every folder is checked first; two loops may not reach one folder (through a link).
    std::vector<Destination> dests;
    dests.reserve(items.size());
    {
        DestinationCheck check(names);
        std::map<fs::path, size_t> seen;
        for (size_t i = 0; i < items.size(); ++i) {
            dests.push_back(check.check(items[i].out));
            const auto [at, fresh] = seen.emplace(dests.back().real, i);
            if (!fresh)
                throw UsageError(label(items[at->second]) + " and " + label(items[i]) + " would both go to the folder \"" +
                                 dests.back().real.string() + "\"");
        }
    }
    stop_point();
    MadeFolders made;
    {
        std::set<fs::path> parents;
        for (const Destination& d : dests) parents.insert(d.staging_parent);
        for (const fs::path& p : parents) {
            made.make(p);
            remove_dead_staging(p);
        }
    }

    builtin_bank();  // built once, before the threads share it

    const size_t threads = jobs_for(options, items.size());
    // Loops wait to be committed in list order; a loop is not started too far
    // ahead of the first that is still waiting, so few staged folders pile up.
    const size_t ahead = 4 * threads;

    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex lock;  // guards everything below and the output streams
    std::condition_variable moved;
    std::exception_ptr error;
    std::vector<std::unique_ptr<StagedFolder>> staged(items.size());
    std::vector<std::string> texts(items.size());
    size_t committed = 0;
    Progress progress(items.size());

    const auto fail = [&](std::exception_ptr e) {  // lock held
        if (!error) error = std::move(e);
        stop.store(true);
        moved.notify_all();
    };
    const auto commit_ready = [&] {  // lock held
        while (committed < items.size() && staged[committed] && !stop.load()) {
            try {
                staged[committed]->commit();
            } catch (...) {
                fail(std::current_exception());
                return;
            }
            staged[committed].reset();
            progress.hide();
            out << texts[committed] << '\n';
            out.flush();
            ++committed;
            progress.done(committed, label(items[committed - 1]));
            moved.notify_all();
        }
    };
    const PieceRunner run = stoppable({}, &stop);

    auto work = [&] {
        while (!stop.load() && stop_signal() == 0) {
            const size_t i = next.fetch_add(1);
            if (i >= items.size()) return;
            {
                std::unique_lock<std::mutex> guard(lock);
                while (i >= committed + ahead && !stop.load() && stop_signal() == 0)
                    moved.wait_for(guard, std::chrono::milliseconds(50));
                if (stop.load() || stop_signal() != 0) return;
            }
            try {
                auto folder = std::make_unique<StagedFolder>(dests[i], names);
                const Summary summary = stage_loop(*folder, items[i], options, run);
                std::string text = options.json ? summary_json(summary, items[i].out.string())
                                                : summary_line(summary) + " -> " + escaped(items[i].out.string());
                const std::lock_guard<std::mutex> guard(lock);
                if (stop.load()) return;
                staged[i] = std::move(folder);
                texts[i] = std::move(text);
                commit_ready();
            } catch (...) {
                const std::lock_guard<std::mutex> guard(lock);
                fail(std::current_exception());
            }
        }
    };

    std::vector<std::thread> pool;
    try {
        for (size_t t = 1; t < threads; ++t) pool.push_back(start_thread(work));
    } catch (...) {
        const std::lock_guard<std::mutex> guard(lock);
        fail(std::current_exception());
    }
    work();
    for (std::thread& t : pool) t.join();
    staged.clear();  // loops rendered but not committed are taken away
    progress.finish();

    const std::string written = loops_written(committed, items.size());
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (Stopped& stopped) {
            stopped.written = written;
            throw;
        } catch (...) {
            throw WriteError(failure_reason(std::current_exception()) + "; " + written);
        }
    }
    if (const int signal = stop_signal()) {
        Stopped stopped(signal);
        stopped.written = written;
        throw stopped;
    }
}

}  // namespace korva::cli
