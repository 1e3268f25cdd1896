#include "render_command.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "bank.hpp"
#include "catalogue_render.hpp"
#include "generator.hpp"
#include "midi_file.hpp"
#include "mix.hpp"
#include "piece_threads.hpp"
#include "shown_text.hpp"
#include "staged_folder.hpp"
#include "stop_signals.hpp"
#include "subnormal.hpp"
#include "summary.hpp"
#include "wav_writer.hpp"

namespace korva::cli {

namespace {

// "drums.wav" for "Drums", and so on.
std::string stem_file(size_t stem, std::string_view extension = "wav") {
    std::string name(STEM_NAMES[stem]);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name + "." + std::string(extension);
}

// Each file of a loop has dither of its own: mix first, then the stems.
Encoding encoding_of(const RenderOptions& options, const RenderItem& item, float tempo, uint32_t file) {
    return {options.format, options.dither, dither_seed(item.style, item.beat, tempo, options.rate, file)};
}

// mix.wav: the four stems summed per value in the order Drums, Bass, Music,
// Voice, a block at a time so a long loop needs no fifth full-length buffer.
// Normal values of opposite signs may sum to below FLT_MIN: flushed, as the
// plug-in's main output is.
void write_mix(OutputFile& file, const Stems& stems, uint32_t rate, const Encoding& encoding) {
    constexpr size_t BLOCK = 1 << 16;  // values, an even count
    WavWriter wav(file, 2, rate, encoding);
    std::vector<float> block(BLOCK);
    const size_t total = stems[DRUMS].size();
    for (size_t start = 0; start < total; start += BLOCK) {
        stop_point();
        const size_t n = std::min(BLOCK, total - start);
        for (size_t i = 0; i < n; ++i) {
            const size_t k = start + i;
            block[i] = flush_subnormal(mix_sum(stems[DRUMS][k], stems[BASS][k], stems[MUSIC][k], stems[VOICE][k]));
        }
        wav.write(std::span<const float>(block.data(), n));
    }
    wav.close();
}

// More threads than this give one loop little more: its longest pieces run on
// one thread each.
constexpr uint32_t SINGLE_LOOP_THREADS = 4;

}  // namespace

const std::vector<std::string>& loop_file_names() {
    static const std::vector<std::string> names = [] {
        // A render in one format replaces the files of a render in another.
        std::vector<std::string> n;
        for (const std::string_view extension : {"wav", "flac"}) {
            n.push_back("mix." + std::string(extension));
            for (size_t s = 0; s < STEM_COUNT; ++s) n.push_back(stem_file(s, extension));
        }
        n.push_back("beat.mid");
        return n;
    }();
    return names;
}

Summary stage_loop(StagedFolder& folder, const RenderItem& item, const RenderOptions& options,
                   const PieceRunner& run) {
    RenderedLoop loop = make(builtin_bank(), item.style, item.beat, options.tempo, static_cast<float>(options.rate),
                             options.key, options.finish ? Finish::yes : Finish::no,
                             options.midi ? Notes::yes : Notes::no, run);
    if (!options.raw) scale_to_mix_peak(loop.stems, run);

    const std::string_view extension = format_row(options.format).extension;
    OutputFile mix = folder.create("mix." + std::string(extension));
    write_mix(mix, loop.stems, options.rate, encoding_of(options, item, loop.tempo, 0));
    for (size_t s = 0; s < STEM_COUNT; ++s) {
        OutputFile stem = folder.create(stem_file(s, extension));
        write_wav(stem, loop.stems[s], 2, options.rate,
                  encoding_of(options, item, loop.tempo, static_cast<uint32_t>(s + 1)));
    }
    if (options.midi) {
        stop_point();
        OutputFile midi = folder.create("beat.mid");
        write_midi(midi.fd_path(), loop, static_cast<float>(options.rate),
                   std::string(STYLES[item.style].display_name) + ", beat " + std::to_string(item.beat),
                   midi.shown());
        midi.finish();
    }

    const StyleRow& row = STYLES[item.style];
    return Summary{std::string(row.text_id),
                   std::string(row.display_name),
                   item.beat,
                   loop.tempo,
                   loop.key_text,
                   loop.chord_text,
                   loop.frames,
                   loop.bars,
                   options.rate};
}

std::string loops_written(size_t written, size_t total) {
    return std::to_string(written) + " of " + std::to_string(total) + (total == 1 ? " loop" : " loops") + " written";
}

void run_render(const RenderOptions& options, std::ostream& out) {
    if (options.items.size() != 1) {
        run_catalogue(options, out);
        return;
    }
    const RenderItem& item = options.items.front();
    // Refuses a folder that cannot be made or replaced before the render.
    const Destination dest = DestinationCheck(loop_file_names()).check(item.out);
    stop_point();
    MadeFolders made;
    made.make(dest.staging_parent);
    remove_dead_staging(dest.staging_parent);
    bool committed = false;
    try {
        StagedFolder folder(dest, loop_file_names());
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
