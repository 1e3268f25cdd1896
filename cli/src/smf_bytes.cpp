#include "smf_bytes.hpp"

namespace korva::cli {

namespace {

void put_number(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

void put_be(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int b = bytes - 1; b >= 0; --b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
}

}  // namespace

std::vector<uint8_t> smf_bytes(const std::vector<MidiTrack>& tracks) {
    std::vector<uint8_t> out{'M', 'T', 'h', 'd'};
    put_be(out, 6, 4);
    put_be(out, 1, 2);
    put_be(out, static_cast<uint32_t>(tracks.size()), 2);
    put_be(out, TICKS_PER_QUARTER, 2);
    for (const MidiTrack& track : tracks) {
        std::vector<uint8_t> body;
        uint32_t last = 0;
        auto event = [&](uint32_t tick, const uint8_t* bytes, size_t size) {
            put_number(body, tick - last);
            last = tick;
            body.insert(body.end(), bytes, bytes + size);
        };
        std::vector<uint8_t> name{0xFF, 0x03};
        put_number(name, static_cast<uint32_t>(track.name.size()));
        name.insert(name.end(), track.name.begin(), track.name.end());
        event(0, name.data(), name.size());
        for (const MidiEvent& e : track.events) event(e.tick, e.bytes.data(), e.bytes.size());
        const uint8_t end[] = {0xFF, 0x2F, 0x00};
        event(LOOP_TICKS, end, sizeof end);
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        put_be(out, static_cast<uint32_t>(body.size()), 4);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

}  // namespace korva::cli
