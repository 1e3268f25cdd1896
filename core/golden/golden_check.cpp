// Renders the golden cases with this build of the core and compares them
// with the table: the same bits on every platform, processor and
// optimisation level, and no subnormal sample in any stem. Exit status 1 if
// any case differs.
//
//   korva_golden_check [--max-rate HZ]   only the cases at or below HZ
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "golden_cases.hpp"

using namespace korva;
using namespace korva::golden;

int main(int argc, char** argv) {
    float max_rate = 1e9f;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--max-rate") == 0 && i + 1 < argc) {
            max_rate = std::strtof(argv[++i], nullptr);
        } else {
            std::fprintf(stderr, "usage: korva_golden_check [--max-rate HZ]\n");
            return 2;
        }
    }
    int checked = 0, differing = 0;
    for (const GoldenCase& c : GOLDEN_CASES) {
        if (c.rate > max_rate) continue;
        ++checked;
        const Rendered r = render(c);
        bool same = r.loop.tempo == c.tempo && r.loop.key_text == c.key && r.loop.chord_text == c.chords &&
                    r.loop.frames == c.frames;
        for (size_t st = 0; st < STAGES; ++st)
            for (size_t s = 0; s < STEM_COUNT; ++s) {
                if (r.subnormals[st][s] != 0) {
                    same = false;
                    std::printf("style %" PRIu64 " beat %u at %.0f Hz: %s %s holds %" PRIu64 " subnormal samples\n",
                                c.style, c.beat, static_cast<double>(c.rate), STEM_NAMES[s].data(), STAGE_NAMES[st],
                                r.subnormals[st][s]);
                }
                if (r.digests[st][s] == c.digests[st][s]) continue;
                same = false;
                std::printf("style %" PRIu64 " beat %u at %.0f Hz%s%s: %s %s digest %016" PRIx64 ", table %016" PRIx64
                            "\n",
                            c.style, c.beat, static_cast<double>(c.rate), c.asked_key != nullptr ? " in " : "",
                            c.asked_key != nullptr ? c.asked_key : "", STEM_NAMES[s].data(), STAGE_NAMES[st],
                            r.digests[st][s], c.digests[st][s]);
            }
        if (!same) ++differing;
    }
    std::printf("golden: %d cases rendered, %d differ from the table\n", checked, differing);
    return differing == 0 ? 0 : 1;
}
