#include "catalogue_render.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "bank.hpp"
#include "render_command.hpp"
#include "staged_folder.hpp"
#include "styles.hpp"

namespace korva::cli {

namespace {

// Renders running at once by default: one per core, but no more than fit in
// half the machine's memory (a render needs about 1.3 times its four stems).
uint32_t default_jobs(uint32_t rate) {
    const uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return cores;
    // The longest loop: 96 beats at 60 bpm.
    const double per_render = 1.3 * 4.0 * 2.0 * 96.0 * static_cast<double>(rate) * sizeof(float);
    const double fit = 0.5 * static_cast<double>(pages) * static_cast<double>(page) / per_render;
    return std::clamp(static_cast<uint32_t>(fit), 1u, cores);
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

}  // namespace

void run_catalogue(const RenderOptions& options, std::ostream& out) {
    const std::vector<RenderItem>& items = options.items;
    std::vector<std::unique_ptr<StagedFolder>> folders;
    folders.reserve(items.size());
    // Folders made later lie inside ones made earlier (the common parent), so
    // they are given up in reverse order.
    struct Release {
        std::vector<std::unique_ptr<StagedFolder>>& folders;
        ~Release() {
            while (!folders.empty()) folders.pop_back();
        }
    } release{folders};
    for (const RenderItem& item : items) folders.push_back(std::make_unique<StagedFolder>(item.out));

    builtin_bank();  // built once, before the threads share it

    const uint32_t wanted = options.jobs != 0 ? options.jobs : default_jobs(options.rate);
    const size_t threads = std::min<size_t>(wanted, items.size());

    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex lock;  // guards everything below and the output streams
    std::exception_ptr error;
    std::vector<std::optional<std::string>> texts(items.size());
    size_t printed = 0, finished = 0;
    Progress progress(items.size());

    auto work = [&] {
        while (!stop.load()) {
            const size_t i = next.fetch_add(1);
            if (i >= items.size()) return;
            try {
                const Summary summary = render_into(*folders[i], items[i], options);
                std::string text = summary_text(summary, *folders[i], options.json);
                const std::lock_guard<std::mutex> guard(lock);
                texts[i] = std::move(text);
                ++finished;
                progress.hide();
                for (; printed < items.size() && texts[printed]; ++printed) {
                    out << *texts[printed] << '\n';
                    texts[printed].reset();
                }
                out.flush();
                progress.done(finished,
                              std::string(STYLES[items[i].style].text_id) + "-" + std::to_string(items[i].beat));
            } catch (...) {
                const std::lock_guard<std::mutex> guard(lock);
                if (!error) error = std::current_exception();
                stop.store(true);
            }
        }
    };

    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    progress.finish();
    if (error) std::rethrow_exception(error);
}

}  // namespace korva::cli
