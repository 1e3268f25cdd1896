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
#include "staged_folder.hpp"
#include "summary.hpp"
#include "wav_writer.hpp"

namespace korva::cli {

namespace {

// "drums.wav" for "Drums", and so on.
std::string stem_file(size_t stem) {
    std::string name(STEM_NAMES[stem]);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name + ".wav";
}

// mix.wav: the four stems summed per value in the order Drums, Bass, Music,
// Voice, a block at a time so a long loop needs no fifth full-length buffer.
void write_mix(const std::filesystem::path& path, const Stems& stems, uint32_t rate) {
    constexpr size_t BLOCK = 1 << 16;  // values, an even count
    WavWriter wav(path, 2, rate);
    std::vector<float> block(BLOCK);
    const size_t total = stems[DRUMS].size();
    for (size_t start = 0; start < total; start += BLOCK) {
        const size_t n = std::min(BLOCK, total - start);
        for (size_t i = 0; i < n; ++i) {
            const size_t k = start + i;
            block[i] = mix_sum(stems[DRUMS][k], stems[BASS][k], stems[MUSIC][k], stems[VOICE][k]);
        }
        wav.write(std::span<const float>(block.data(), n));
    }
    wav.close();
}

// More threads than this give one loop little more: its longest pieces run on
// one thread each.
constexpr uint32_t SINGLE_LOOP_THREADS = 4;

}  // namespace

Summary render_into(StagedFolder& folder, const RenderItem& item, const RenderOptions& options,
                    const PieceRunner& run) {
    RenderedLoop loop = make(builtin_bank(), item.style, item.beat, options.tempo, static_cast<float>(options.rate),
                             options.key, options.finish ? Finish::yes : Finish::no,
                             options.midi ? Notes::yes : Notes::no, run);
    if (!options.raw) scale_to_mix_peak(loop.stems, run);

    write_mix(folder.stage("mix.wav"), loop.stems, options.rate);
    for (size_t s = 0; s < STEM_COUNT; ++s) write_wav(folder.stage(stem_file(s)), loop.stems[s], 2, options.rate);
    if (options.midi)
        write_midi(folder.stage("beat.mid"), loop, static_cast<float>(options.rate),
                   std::string(STYLES[item.style].display_name) + ", beat " + std::to_string(item.beat));
    folder.commit();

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

std::string summary_text(const Summary& summary, const StagedFolder& folder, bool json) {
    return json ? summary_json(summary) : summary_line(summary) + " -> " + folder.dir().string();
}

void run_render(const RenderOptions& options, std::ostream& out) {
    if (options.items.size() != 1) {
        run_catalogue(options, out);
        return;
    }
    StagedFolder folder(options.items.front().out);  // refuses an unwritable folder before the render
    // One loop shares its render's pieces out over the threads instead.
    const uint32_t threads = options.jobs != 0
                                 ? options.jobs
                                 : std::min(SINGLE_LOOP_THREADS, std::max(1u, std::thread::hardware_concurrency()));
    const Summary summary = render_into(folder, options.items.front(), options, piece_threads(threads));
    out << summary_text(summary, folder, options.json) << '\n';
}

}  // namespace korva::cli
