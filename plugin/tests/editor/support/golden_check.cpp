// The editor's golden pictures against their table, on any build (the
// Windows one under Wine). Exit status 1 if any picture differs; the
// differing pictures are written as PNGs into the folder given (default
// editor_golden/ in the working folder).
//
//   korva_editor_golden_check [OUT_DIR]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "golden_pictures.hpp"

int main(int argc, char** argv) {
    const char* out = argc > 1 ? argv[1] : "editor_golden";
    const char* print = std::getenv("KORVA_EDITOR_GOLDEN_PRINT");
    const int differing =
        korva::plugin::editor::testing::check_golden_pictures(out, print && std::strcmp(print, "1") == 0);
    std::fprintf(stderr, "editor golden pictures: %zu drawn, %d differ from the table\n",
                 korva::plugin::editor::testing::golden_state_count(), differing);
    return differing == 0 ? 0 : 1;
}
