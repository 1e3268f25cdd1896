#include "render_command.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue_render.hpp"
#include "korva/bank.hpp"
#include "korva/generator.hpp"
#include "korva/mix.hpp"
#include "korva/styles.hpp"
#include "midi_file.hpp"
#include "mix_writer.hpp"
#include "piece_threads.hpp"
#include "sha256.hpp"
#include "shown_text.hpp"
#include "staged_folder.hpp"
#include "stop_signals.hpp"
#include "summary.hpp"
#include "usage_error.hpp"
#include "wav_writer.hpp"

namespace korva::cli {

namespace {

// "mix" for file 0, then "drums" for Drums, and so on.
std::string file_base(size_t file) {
    if (file == 0) return "mix";
    std::string name(STEM_NAMES[file - 1]);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// "drums.wav" in the loop's folder; "soul-1 - drums.wav" side by side.
std::string file_name(const RenderOptions& options, const RenderItem& item, const std::string& base,
                      std::string_view extension) {
    return (options.flat ? item.name + " - " : std::string()) + base + "." + std::string(extension);
}

// Each file of a loop has dither of its own: mix first, then the stems.
Encoding encoding_of(const RenderOptions& options, const RenderItem& item, float tempo, uint32_t file) {
    return {options.format, options.dither, dither_seed(item.style, item.beat, tempo, options.rate, file)};
}

// More threads than this give one loop little more: its longest pieces run on
// one thread each.
constexpr uint32_t SINGLE_LOOP_THREADS = 4;

}  // namespace

std::vector<std::string> loop_file_names(const RenderOptions& options, const RenderItem& item) {
    // A render in one format, or of fewer stems, replaces every file of another.
    std::vector<std::string> names;
    for (const std::string_view extension : {"wav", "flac"})
        for (size_t f = 0; f <= STEM_COUNT; ++f) names.push_back(file_name(options, item, file_base(f), extension));
    names.push_back(file_name(options, item, "beat", "mid"));
    return names;
}

std::vector<std::string> loop_written_names(const RenderOptions& options, const RenderItem& item) {
    std::vector<std::string> names;
    const std::string_view extension = format_row(options.format).extension;
    for (size_t f = 0; f <= STEM_COUNT; ++f)
        if (options.files & (1u << f)) names.push_back(file_name(options, item, file_base(f), extension));
    if (options.midi) names.push_back(file_name(options, item, "beat", "mid"));
    return names;
}

Summary stage_loop(StagedFolder& folder, const RenderItem& item, const RenderOptions& options,
                   const PieceRunner& run) {
    RenderedLoop loop = make(builtin_bank(), item.style, item.beat, options.tempo, static_cast<float>(options.rate),
                             options.key, options.finish ? Finish::yes : Finish::no,
                             options.midi ? Notes::yes : Notes::no, run);
    if (!options.raw) scale_to_mix_peak(loop.stems, run);

    const StyleRow& row = STYLES[item.style];
    Summary summary{std::string(row.text_id),
                    std::string(row.display_name),
                    item.beat,
                    loop.tempo,
                    loop.key_text,
                    loop.chord_text,
                    loop.frames,
                    loop.bars,
                    options.rate,
                    {}};
    // Every file is made first (the folder makes one at a time), then written.
    struct File {
        size_t kind;  // 0 mix, 1-4 the stems, STEM_COUNT + 1 the MIDI file
        std::string name;
        OutputFile out;
        UniqueFd reader;  // a list's index holds each file's digest, read back through it
        Summary::File record;
    };
    std::vector<File> files;
    const auto add = [&](size_t kind, const std::string& name) {
        OutputFile out = folder.create(name);
        UniqueFd reader(options.list ? ::open(out.fd_path().c_str(), O_RDONLY | O_CLOEXEC) : -1);
        if (options.list && reader.get() < 0) throw WriteError("cannot read back \"" + out.shown().string() + "\"");
        files.push_back({kind, name, std::move(out), std::move(reader), {}});
    };
    const std::string_view extension = format_row(options.format).extension;
    for (size_t f = 0; f <= STEM_COUNT; ++f)
        if (options.files & (1u << f)) add(f, file_name(options, item, file_base(f), extension));
    if (options.midi) add(STEM_COUNT + 1, file_name(options, item, "beat", "mid"));

    const auto write = [&](size_t k) {
        File& file = files[k];
        stop_point();
        if (file.kind == STEM_COUNT + 1) {
            write_midi(file.out.fd_path(), loop, static_cast<float>(options.rate),
                       std::string(row.display_name) + ", beat " + std::to_string(item.beat), file.out.shown());
            file.out.finish();
        } else {
            const Encoding encoding = encoding_of(options, item, loop.tempo, static_cast<uint32_t>(file.kind));
            if (file.kind == 0)
                write_mix(file.out, loop.stems, options.rate, encoding);
            else
                write_wav(file.out, loop.stems[file.kind - 1], 2, options.rate, encoding);
        }
        if (!options.list) return;
        const std::optional<FileDigest> digest = digest_fd(file.reader.get());
        if (!digest) throw WriteError("cannot read back \"" + file.out.shown().string() + "\"");
        file.record = {file.name, digest->size, digest->sha256};
    };
    // FLAC's encoder takes the CPU time that writing takes in WAV: a loop's
    // files are encoded side by side (but --jobs 1 keeps a single loop on one
    // thread).
    const bool side_by_side = extension == "flac" && (options.list || options.jobs != 1);
    (side_by_side ? piece_threads(files.size()) : PieceRunner{})(files.size(), write);
    for (File& file : files)
        if (options.list) summary.files.push_back(std::move(file.record));
    return summary;
}

std::string loops_written(size_t written, size_t total) {
    return std::to_string(written) + " of " + std::to_string(total) + (total == 1 ? " loop" : " loops") + " written";
}

void run_render(const RenderOptions& options, std::ostream& out) {
    if (options.list) {
        run_catalogue(options, out);
        return;
    }
    const RenderItem& item = options.items.front();
    // Refuses a folder that cannot be made or replaced before the render.
    const std::vector<std::string> names = loop_file_names(options, item);
    const Destination dest = DestinationCheck(names).check(item.out);
    stop_point();
    MadeFolders made;
    made.make(dest.staging_parent);
    remove_dead_staging(dest.staging_parent);
    bool committed = false;
    try {
        StagedFolder folder(dest, names);
        // One loop shares its render's pieces out over the threads instead.
        const uint32_t threads = options.jobs != 0 ? options.jobs
                                                   : std::min(SINGLE_LOOP_THREADS,
                                                              std::max(1u, std::thread::hardware_concurrency()));
        const Summary summary = stage_loop(folder, item, options, stoppable(piece_threads(threads)));
        stop_point();
        folder.commit();
        committed = true;
        out << (options.json ? summary_json(summary) : summary_line(summary) + " -> " + escaped(dest.shown.string()))
            << '\n';
        out.flush();
        stop_point();
    } catch (Stopped& stopped) {
        stopped.written = loops_written(committed ? 1 : 0, 1);
        throw;
    }
}

}  // namespace korva::cli
