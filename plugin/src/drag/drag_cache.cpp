#include "drag_cache.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "cache_file.hpp"
#include "float_wav.hpp"
#include "korva/bank.hpp"
#include "korva/generator.hpp"
#include "korva/harmony.hpp"
#include "korva/mix.hpp"
#include "korva/styles.hpp"
#include "korva/subnormal.hpp"
#include "mix_values.hpp"
#include "smf_bytes.hpp"

namespace fs = std::filesystem;

namespace korva::plugin::drag {

struct RenderedDragLoop {
    LoopKey key;
    RenderedLoop loop;  // its stems scaled as the plug-in plays them
};

namespace {

using editor::DragItem;

#ifdef _WIN32
constexpr const char* HOME_UNSET = "No folder for the drag files: LOCALAPPDATA is not set";
#else
constexpr const char* HOME_UNSET = "No folder for the drag files: HOME is not set";
#endif

// The values a stem's file or the mix's is written in at a time, as the
// renderer does: one progress step each.
constexpr size_t WAV_BLOCK = size_t{2} << 18;
constexpr size_t MIX_BLOCK = size_t{1} << 16;

std::string size_text(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / 1e6 + 0.5);
    return text;
}

std::unique_ptr<RenderedDragLoop> render(const LoopKey& key) {
    std::optional<float> tempo;
    if (key.tempo > 0.0f) tempo = key.tempo;
    auto made = std::make_unique<RenderedDragLoop>();
    made->key = key;
    std::optional<MinorKey> minor_key;
    if (key.key > 0) minor_key = MinorKey{static_cast<uint8_t>((key.key - 1) % KEY_COUNT)};
    made->loop =
        korva::make(builtin_bank(), key.style, key.beat, tempo, key.sample_rate, minor_key, Finish::yes, Notes::yes);
    scale_to_mix_peak(made->loop.stems);
    return made;
}

// A stem as it plays at `gain`: each value times the gain, flushed as the
// plug-in's outputs are.
std::vector<float> at_level(const std::vector<float>& stem, float gain) {
    std::vector<float> out(stem.size());
    for (size_t i = 0; i < stem.size(); ++i) out[i] = flush_subnormal(stem[i] * gain);
    return out;
}

// What one file of the order is, and its share of the work.
struct Planned {
    std::string name;
    DragItem item;  // midi, audio, or the stem's own item
    size_t stem = 0;
    size_t calls = 0;  // block calls while writing it
};

bool exists_whole(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(path, error));
}

// The order's files as (item, stem) in file name order.
std::vector<Planned> plan(const DragOrder& order) {
    std::vector<Planned> files;
    for (const std::string& name : editor::drag_file_names(order)) files.push_back({name, order.item});
    if (order.item == DragItem::stems)
        for (size_t s = 0; s < STEM_COUNT; ++s) files[s] = {files[s].name, DragItem::drums, s};
    else if (order.item >= DragItem::drums && order.item <= DragItem::voice)
        files[0].stem = static_cast<size_t>(order.item) - static_cast<size_t>(DragItem::drums);
    return files;
}

void touch(const fs::path& folder) {
    std::error_code ignored;
    fs::last_write_time(folder, fs::file_time_type::clock::now(), ignored);
}

// A stereo float WAV of `values` (made a block of `block` values at a time
// by `fill`), with `between` before each block.
template <typename Fill>
void write_float_wav(CacheFile& file, size_t values, uint32_t rate, size_t block, const std::function<void()>& between,
                     Fill fill) {
    const auto header = cli::float_wav_header(2, rate, values / 2);
    file.write(header);
    for (size_t start = 0; start < values; start += block) {
        between();
        file.write(cli::float_wav_bytes(fill(start, std::min(block, values - start))));
    }
}

}  // namespace

fs::path drag_cache_folder() {
#ifdef _WIN32
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (local != nullptr && local[0] != 0) return fs::path(local) / "Korva-Lu" / "drag";
    return {};
#else
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') return fs::path(cache) / "Korva-Lu" / "drag";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return fs::path(home) / ".cache" / "Korva-Lu" / "drag";
    return {};
#endif
}

std::vector<std::string> write_drag_files(const DragOrder& order, const fs::path& root, const CacheLimit& limit,
                                          std::shared_ptr<RenderedDragLoop>& kept, const Progress& progress) {
    if (root.empty()) throw std::runtime_error(HOME_UNSET);
    const std::string loop_folder = editor::drag_loop_folder(order.key);
    const fs::path folder = root / loop_folder;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw std::runtime_error("Cannot make the drag folder " + utf8_of(folder) + ": " + error.message());

    std::vector<Planned> files = plan(order);
    std::vector<std::string> paths;
    std::vector<Planned> missing;
    for (const Planned& f : files) {
        const fs::path path = folder / path_of_utf8(f.name);
        paths.push_back(utf8_of(path));
        if (!exists_whole(path)) missing.push_back(f);
    }

    if (!missing.empty()) {
        if (!kept || !(kept->key == order.key)) {
            kept.reset();  // one loop in memory at a time
            kept = render(order.key);
        }
        const RenderedLoop& loop = kept->loop;
        const auto rate = static_cast<uint32_t>(std::lround(order.key.sample_rate));
        const size_t values = 2 * static_cast<size_t>(loop.frames);

        uint64_t needed = 0;
        size_t total_calls = 0;
        for (Planned& f : missing) {
            if (f.item == DragItem::midi) {
                needed += 1 << 20;
                f.calls = 1;
            } else {
                needed += values * sizeof(float) + 4096;
                f.calls = f.item == DragItem::audio ? (values + MIX_BLOCK - 1) / MIX_BLOCK : (values + WAV_BLOCK - 1) / WAV_BLOCK;
            }
            total_calls += f.calls;
        }
        if (free_bytes(folder) < needed)
            throw std::runtime_error("Not enough disk space for the drag files: " + size_text(needed) + " needed");

        size_t calls_done = 0;
        const std::function<void()> between = [&] {
            if (progress) progress(static_cast<float>(calls_done) / static_cast<float>(std::max<size_t>(1, total_calls)));
            ++calls_done;
        };
        std::vector<float> block;
        for (const Planned& f : missing) {
            CacheFile file(folder, f.name);
            if (f.item == DragItem::midi) {
                between();
                const std::string title =
                    std::string(STYLES[order.key.style].display_name) + ", beat " + std::to_string(order.key.beat);
                file.write(cli::smf_bytes(cli::midi_tracks(loop, static_cast<float>(rate), title)));
            } else if (f.item == DragItem::audio) {
                const Stems* stems = &loop.stems;
                Stems played;
                bool plain = true;
                for (float g : order.gains) plain = plain && editor::file_gain(g) == 1.0f;
                if (!plain) {
                    for (size_t s = 0; s < STEM_COUNT; ++s)
                        played[s] = at_level(loop.stems[s], editor::file_gain(order.gains[s]));
                    stems = &played;
                }
                block.resize(MIX_BLOCK);
                write_float_wav(file, values, rate, MIX_BLOCK, between, [&](size_t start, size_t n) {
                    cli::mix_values(*stems, start, std::span<float>(block.data(), n));
                    return std::span<const float>(block.data(), n);
                });
            } else {
                const float gain = editor::file_gain(order.gains[f.stem]);
                std::vector<float> played;
                if (gain != 1.0f) played = at_level(loop.stems[f.stem], gain);
                const std::vector<float>& stem = gain == 1.0f ? loop.stems[f.stem] : played;
                write_float_wav(file, values, rate, WAV_BLOCK, between, [&](size_t start, size_t n) {
                    return std::span<const float>(stem.data() + start, n);
                });
            }
            file.commit();
        }
        if (progress) progress(1.0f);
    }
    touch(folder);
    trim_drag_cache(root, loop_folder, limit);
    return paths;
}

void trim_drag_cache(const fs::path& root, const std::string& keep, const CacheLimit& limit) {
    struct Folder {
        fs::file_time_type time;
        uint64_t bytes;
        fs::path path;
    };
    const auto size_of = [](const fs::path& folder) {
        uint64_t bytes = 0;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::error_code e;
            if (it->is_regular_file(e)) bytes += it->file_size(e);
        }
        return bytes;
    };
    // Only folders named as this cache names them: "<style id>-<beat>...Hz".
    const auto ours = [](const std::string& name) {
        if (name.size() < 3 || name.compare(name.size() - 2, 2, "Hz") != 0) return false;
        for (const StyleRow& row : STYLES)
            if (name.rfind(std::string(row.text_id) + "-", 0) == 0) return true;
        return false;
    };
    std::vector<Folder> folders;
    std::error_code error;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        std::error_code e;
        const std::string name = it->path().filename().string();
        if (name == keep || !ours(name) || !it->is_directory(e) || it->is_symlink(e)) continue;
        folders.push_back({it->last_write_time(e), size_of(it->path()), it->path()});
    }
    std::sort(folders.begin(), folders.end(), [](const Folder& a, const Folder& b) { return a.time > b.time; });
    size_t loops = 1;
    uint64_t bytes = size_of(root / keep);
    for (const Folder& f : folders) {
        if (loops < limit.loops && bytes + f.bytes <= limit.bytes) {
            ++loops;
            bytes += f.bytes;
            continue;
        }
        std::error_code e;
        fs::remove_all(f.path, e);
    }
}

DragCacheWriter::DragCacheWriter(fs::path root, CacheLimit limit) : root_(std::move(root)), limit_(limit) {}

DragCacheWriter::~DragCacheWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void DragCacheWriter::prepare(const DragOrder& order) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (status_.order == order && (status_.state == editor::DragState::writing || status_.state == editor::DragState::ready))
            return;
        status_ = DragStatus{order, editor::DragState::writing, 0.0f, {}, {}};
        pending_ = true;
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

DragStatus DragCacheWriter::status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

void DragCacheWriter::run() {
    // Below the host's threads, as the loop renders are.
    lower_thread_priority();
    std::shared_ptr<RenderedDragLoop> kept;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return pending_ || stopping_; });
        if (stopping_) return;
        const DragOrder order = status_.order;
        pending_ = false;
        lock.unlock();
        DragStatus done{order, editor::DragState::ready, 1.0f, {}, {}};
        try {
            done.paths = write_drag_files(order, root_, limit_, kept, [&](float fraction) {
                std::lock_guard<std::mutex> hold(mutex_);
                if (stopping_ || !(status_.order == order)) throw Dropped{};
                status_.fraction = fraction;
            });
        } catch (const Dropped&) {
            lock.lock();
            continue;
        } catch (const std::bad_alloc&) {
            kept.reset();
            done = {order, editor::DragState::failed, 0.0f, {}, "Not enough memory for the drag files"};
        } catch (const std::exception& e) {
            done = {order, editor::DragState::failed, 0.0f, {}, e.what()};
        }
        lock.lock();
        if (status_.order == order && !pending_) status_ = std::move(done);
    }
}

}  // namespace korva::plugin::drag
