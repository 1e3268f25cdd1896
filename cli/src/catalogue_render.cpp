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

#include "catalogue_index.hpp"
#include "failure.hpp"
#include "korva/bank.hpp"
#include "korva/styles.hpp"
#include "piece_threads.hpp"
#include "render_command.hpp"
#include "shown_text.hpp"
#include "staged_folder.hpp"
#include "stop_signals.hpp"
#include "usage_error.hpp"

namespace fs = std::filesystem;

namespace korva::cli {

namespace {

// A render needs about 1.3 times its four stems, and the longest loop is 96
// beats at 60 bpm.
double loop_bytes(uint32_t rate) { return 1.3 * 4.0 * 2.0 * 96.0 * static_cast<double>(rate) * sizeof(float); }

// Under an address-space limit (ulimit -v) each thread also takes its stack
// and its own malloc arena's reserve.
constexpr double THREAD_ADDRESS_SPACE = 72e6;

struct Memory {
    double bytes = 0.0;  // 0: unknown
    uint32_t fit = 0;    // renders it holds at once
};

// What holds the renders: the machine's memory or, when lower, what is left
// of an address-space limit.
Memory memory_for(uint32_t rate) {
    const double per_loop = loop_bytes(rate);
    Memory m;
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) {
        m.bytes = static_cast<double>(pages) * static_cast<double>(page);
        m.fit = static_cast<uint32_t>(std::min(m.bytes / per_loop, 1e6));
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        double used = 0.0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            unsigned long size = 0;
            if (std::fscanf(statm, "%lu", &size) == 1 && page > 0) used = static_cast<double>(size) * page;
            std::fclose(statm);
        }
        const double left = std::max(0.0, static_cast<double>(limit.rlim_cur) - used);
        const auto fit = static_cast<uint32_t>(std::min(left / (per_loop + THREAD_ADDRESS_SPACE), 1e6));
        if (m.bytes == 0.0 || fit < m.fit) m = {left, fit};
    }
    return m;
}

std::string size_text(double bytes) {
    char text[32];
    if (bytes >= 1e9)
        std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    else
        std::snprintf(text, sizeof text, "%.0f MB", bytes / 1e6);
    return text;
}

// Renders running at once: by default one per core, but no more than fit in
// half the memory; an explicit count as asked, but no more than fit in all of it.
uint32_t jobs_for(const RenderOptions& options, size_t loops) {
    const Memory memory = memory_for(options.rate);
    if (options.jobs == 0) {
        const uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
        if (memory.bytes == 0.0) return cores;
        return std::clamp(memory.fit / 2, 1u, cores);
    }
    const auto wanted = static_cast<uint32_t>(std::min<size_t>(options.jobs, loops));
    const uint32_t fit = std::max(1u, memory.fit);
    if (memory.bytes == 0.0 || wanted <= fit) return wanted;
    std::fprintf(stderr, "korva-lu: --jobs %u lowered to %u: a loop at %u Hz may need %s, and %s of memory holds %u\n",
                 options.jobs, fit, options.rate, size_text(loop_bytes(options.rate)).c_str(),
                 size_text(memory.bytes).c_str(), fit);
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
    return item.name.empty() ? std::string(STYLES[item.style].text_id) + "-" + std::to_string(item.beat) : item.name;
}

}  // namespace

void run_catalogue(const RenderOptions& list, std::ostream& out) {
    // The index's folder is checked, and with --resume the loops already
    // complete are found, before anything is written.
    CatalogueIndex index(list, std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    if (index.complete() > 0)
        std::fprintf(stderr, "korva-lu: %zu of %zu loops are complete already; rendering %zu\n", index.complete(),
                     list.items.size(), list.items.size() - index.complete());
    const RenderOptions& options = index.remaining();
    const std::vector<RenderItem>& items = options.items;

    // Every folder is checked first; two loops may not reach one folder (through
    // a link), unless --flat puts them side by side under names of their own.
    std::vector<Destination> dests;
    dests.reserve(items.size());
    {
        std::map<fs::path, size_t> seen;
        // Folders share one check, and its look at their parent; flat files have names of their own.
        DestinationCheck shared(items.empty() ? std::vector<std::string>{} : loop_file_names(options, items[0]));
        for (size_t i = 0; i < items.size(); ++i) {
            dests.push_back(options.flat ? DestinationCheck(loop_file_names(options, items[i])).check(items[i].out)
                                         : shared.check(items[i].out));
            const auto [at, fresh] = seen.emplace(dests.back().real, i);
            if (!fresh && !options.flat)
                throw UsageError(label(items[at->second]) + " and " + label(items[i]) + " would both go to the folder \"" +
                                 dests.back().real.string() + "\"");
        }
    }
    stop_point();
    MadeFolders made;
    {
        std::set<fs::path> parents;
        for (const Destination& d : dests) parents.insert(d.staging_parent);
        if (fs::exists(index.staging_parent())) parents.insert(index.staging_parent());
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
    std::vector<Summary> summaries(items.size());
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
            // In the index before it is printed, so that stdout names no loop the index lacks.
            std::exception_ptr unindexed;
            try {
                index.add(committed, summaries[committed]);
            } catch (...) {
                unindexed = std::current_exception();
            }
            progress.hide();
            out << texts[committed] << '\n';
            out.flush();
            ++committed;
            progress.done(committed, label(items[committed - 1]));
            moved.notify_all();
            if (unindexed) {
                fail(unindexed);
                return;
            }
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
                auto folder = std::make_unique<StagedFolder>(dests[i], loop_file_names(options, items[i]));
                const Summary summary = stage_loop(*folder, items[i], options, run);
                std::string text = options.json ? summary_json(summary, items[i].out.string())
                                                : summary_line(summary) + " -> " + escaped(items[i].out.string());
                const std::lock_guard<std::mutex> guard(lock);
                if (stop.load()) return;
                staged[i] = std::move(folder);
                texts[i] = std::move(text);
                summaries[i] = summary;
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
    if (committed > 0 || index.complete() > 0) {
        try {
            index.finish();
        } catch (...) {
            if (!error) error = std::current_exception();
        }
    }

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
