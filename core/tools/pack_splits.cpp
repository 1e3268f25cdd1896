// Writes core/data/bank.splits: the places the built-in stream may be decoded
// from besides its start, which the bank's decoding takes side by side. The
// stream itself holds no such places; they are found here by decoding it once.
// After core/data/bank.pack changes, remake them (a test fails until then):
//
//   build/dev/bin/korva_pack_splits core/data/bank.pack core/data/bank.splits
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "korva/pack.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: korva_pack_splits PACK SPLITS\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || data.size() < 4) {
        std::fprintf(stderr, "korva_pack_splits: cannot read a stream from %s\n", argv[1]);
        return 1;
    }
    const std::vector<korva::pack::Split> splits = korva::pack::make_splits(data);
    const std::string text =
        "# Where core/data/bank.pack may be decoded from besides its start, one place a line:\n"
        "# the sample, the bit of its block's header, and the predictor's last sample and\n"
        "# step there. Made from the pack by korva_pack_splits (core/tools/pack_splits.cpp).\n" +
        korva::pack::format_splits(splits);
    std::ofstream out(argv[2], std::ios::binary);
    out << text;
    if (!out.flush()) {
        std::fprintf(stderr, "korva_pack_splits: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%zu splits written to %s\n", splits.size(), argv[2]);
    return 0;
}
