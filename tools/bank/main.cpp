// Records the built-in sound bank from a General MIDI soundfont and writes the
// packed stream that the core links in. See README.md.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "korva/bank.hpp"
#include "korva/pack.hpp"
#include "listen.hpp"
#include "pitch.hpp"
#include "recipes.hpp"
#include "render.hpp"
#include "rice.hpp"
#include "sub_octave.hpp"

using namespace bank_tool;

namespace {

// Renders a sound for every line of a fixed index, trims and levels it to the listed length, and
// packs all of them back to back into one stream. The recorder picks a recipe for each line and
// retunes pitched sounds by measuring and rendering again, carrying corrections over to later
// lines. The packed stream is then decoded, and the level, onset and register figures are taken
// from the decoded samples. The pack is written only if no sound fails a check. A separate option
// renders a single voice to a WAV file instead.
constexpr double RATE = 32000.0;
// Times 32768 this is about 29204.5, so a sound levelled to it stays well inside the 16-bit limits
// that listen counts as clipping.
constexpr float PEAK = 0.891250938f;  // -1 dBFS
constexpr size_t FADE = 320;          // 10 ms end fade
// Shaping drops the quiet lead-in, which uses up rendered frames. These 16000 extra ones keep the
// end of the sound from being filled with zeros, as long as the lead-in is no longer than that.
constexpr double MARGIN = 0.5;        // seconds rendered beyond the length, for the trim
constexpr double TOLERANCE_CENTS = 5.0;
constexpr double ONSET_SECONDS = 0.030;
constexpr double SILENT_DB = -45.0;  // a sound's level over its length must be above this

// The index is fixed data that other tools and every figure rely on.
constexpr uint64_t INDEX_FNV1A = 0x168b6fe8ad1cb282ull;
// Size, line count and sample total must all match along with the hash, and a mismatch stops the
// run before anything is rendered.
constexpr size_t INDEX_BYTES = 2322;
constexpr size_t INDEX_LINES = 76;
constexpr uint64_t SAMPLE_COUNT = 3818539;

// FNV-1a in 64 bits: each byte is mixed in before the multiplication, which wraps around. The loop
// variable is unsigned so that bytes above 127 are not sign-extended.
uint64_t fnv1a(std::string_view s) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

std::string read_file(const std::string& path) {
    // Binary mode keeps line ends untranslated, since the index is checked by its exact size and
    // hash.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// From the first audible sample on, exactly `length` samples with a short fade
// at the end, peak-normalised.
std::vector<float> shape(const std::vector<float>& raw, size_t length) {
    float peak = 0;
    for (float v : raw) peak = std::max(peak, std::abs(v));
    // Without this the search for the first audible sample would run off the end: with a peak of
    // zero no sample is ever loud enough. With a real peak it stops at the peak at the latest.
    if (peak == 0) throw std::runtime_error("silent render");
    size_t start = 0;
    while (std::abs(raw[start]) < 0.001f * peak) ++start;
    // Starts as zeros, so a render that runs out early leaves silence at the end and the length
    // still matches the index.
    std::vector<float> out(length, 0.0f);
    std::copy_n(raw.begin() + start, std::min(length, raw.size() - start), out.begin());
    // Short sounds get a shorter fade, a quarter of their length at most: 800 samples fade over
    // 200, not 320.
    const size_t fade = std::min(FADE, length / 4);
    for (size_t i = 0; i < fade; ++i) {
        // i counts back from the end, so the last sample gets gain 0 and the one half a fade
        // earlier gets 0.5.
        const double g = 0.5 - 0.5 * std::cos(3.14159265358979 * double(i) / double(fade));
        out[length - 1 - i] *= float(g);
    }
    // The peak is taken again because the trim or the fade may have removed or lowered the loudest
    // sample of the raw render.
    float top = 0;
    for (float v : out) top = std::max(top, std::abs(v));
    for (float& v : out) v *= PEAK / top;
    return out;
}

// Scales by 32768 and rounds to nearest. The clamp matters at the top: 1.0 would give 32768, one
// more than int16_t holds, while -1.0 fits exactly.
std::vector<int16_t> quantise(const std::vector<float>& x) {
    std::vector<int16_t> q(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        q[i] = int16_t(std::clamp<long>(std::lround(double(x[i]) * 32768.0), -32768, 32767));
    return q;
}

// 16-bit mono WAV at 32000 Hz.
void write_wav(const std::string& path, const std::vector<int16_t>& q) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = uint32_t(q.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // integer samples
    u16(1);  // mono
    u32(uint32_t(RATE));
    u32(uint32_t(RATE) * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(q.data()), bytes);  // little-endian host
    // The stream remembers an earlier error, so this one test also covers a failed open.
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Cuts out a time range in seconds, kept 50 ms clear of the end, and so of the fade, and moved
// earlier if needed to stay 50 ms long. In a 1.2 second sound, 1.3 to 2.0 becomes 1.10 to 1.15.
// The sound must be longer than 50 ms.
std::span<const float> stretch(std::span<const float> x, double from, double to) {
    const double end = double(x.size()) / RATE - 0.05;
    to = std::min(to, end);
    from = std::min(from, to - 0.05);
    const auto a = size_t(std::max(0.0, from) * RATE), b = size_t(to * RATE);
    return x.subspan(a, b - a);
}

// Filled in two passes: the recorder sets source, key, tuning and the measured stretch, and listen
// later adds the figures from the decoded sound. Sounds that are not pitched skip the pitch and
// register checks, and a slow attack skips the onset check.
struct Row {
    size_t line = 0;
    std::string name;
    double target = 0;
    int key = 0;
    double rate = RATE;
    double measured = 0;
    bool pitched = false;
    bool slow_attack = false;
    double from = 0, to = 0;  // the stretch the pitch is measured on, seconds
    std::string source;
    // What a listener hears in the packed sound.
    double onset = 0, peak_db = 0, level_db = 0;
    size_t full_scale = 0;  // samples at the 16-bit limits
    Register reg;
};

// Both pitches are in keys with fractions, so 64.03 against 64 is 3 cents sharp.
double cents(double a, double b) { return (a - b) * 100.0; }

class Recorder {
public:
    explicit Recorder(const Renderer& r) : renderer_(r) {}

    std::vector<float> record(const korva::Recording& s, Row& row) {
        const size_t render_frames = s.length + size_t(MARGIN * RATE);
        if (auto h = hit(int(row.line))) {
            if (h->name != s.name) throw std::runtime_error("hit table out of step at line " + std::to_string(row.line));
            Render r{h->voice, {{0.0, h->key, h->velocity}}, RATE, {}};
            row.source = voice_text(h->voice) + " key " + std::to_string(h->key);
            return shape(renderer_.render(r, render_frames), s.length);
        }
        if (auto p = phrase(int(row.line))) return record_phrase(*p, s, row, render_frames);
        if (auto b = boom(int(row.line))) return record_boom(*b, s, row, render_frames);
        auto inst = instrument(s.name);
        if (!inst) throw std::runtime_error("no recipe for line " + std::to_string(row.line));
        return record_note(*inst, s, row, render_frames);
    }

private:
    // Also the key of correction_, so bank and program are part of it, not just the preset's name.
    std::string voice_text(Voice v) const {
        return renderer_.preset_name(v) + " (" + std::to_string(v.bank) + ":" + std::to_string(v.program) + ")";
    }

    // The nearest key, sped up or slowed down through the synthesis rate to
    // land on the listed pitch, then corrected by what was measured.
    std::vector<float> record_note(const Instrument& inst, const korva::Recording& s, Row& row, size_t frames) {
        row.pitched = true;
        row.slow_attack = inst.slow_attack;
        row.from = inst.measure_from, row.to = inst.measure_to;
        row.key = played_key(int(row.line)).value_or(int(std::lround(row.target))) + inst.key_above;
        row.source = voice_text(inst.voice) + " key " + std::to_string(row.key);
        if (inst.drop_sub_octave) row.source += ", 16-foot stop taken out";
        const double length_s = double(s.length) / RATE;
        const double off = std::max(0.05, length_s - inst.release);
        Render r{inst.voice, {{0.0, row.key, inst.velocity}, {off, row.key, 0}}, RATE, {}};
        const std::string voice = voice_text(inst.voice);
        const double sounding = row.target + inst.key_above;  // where the key's own pitch lands
        double shift = sounding - row.key - correction_[voice];
        std::vector<float> best;
        double best_err = 1e9;
        for (int attempt = 0; attempt < 5; ++attempt) {
            r.synthesis_rate = RATE / std::pow(2.0, shift / 12.0);
            std::vector<float> raw = renderer_.render(r, frames);
            if (inst.drop_sub_octave) raw = drop_sub_octave(raw, note_hz(row.target));
            std::vector<float> x = shape(raw, s.length);
            const double m = measure_pitch(stretch(x, inst.measure_from, inst.measure_to), row.target);
            const double err = m - row.target;
            if (std::abs(err) < std::abs(best_err)) {
                best_err = err, best = std::move(x);
                row.rate = r.synthesis_rate, row.measured = m;
            }
            if (std::abs(cents(m, row.target)) < 0.5) break;
            shift -= err;
        }
        correction_[voice] = sounding - row.key - shift;
        return best;
    }

    std::vector<float> record_boom(const Boom& b, const korva::Recording& s, Row& row, size_t frames) {
        row.source = voice_text(b.click_voice) + " key " + std::to_string(b.click_key) + " + " +
                     voice_text(b.tone_voice) + " key " + std::to_string(b.tone_key);
        const std::vector<float> click =
            renderer_.render({b.click_voice, {{0.0, b.click_key, 120}}, RATE, {}}, frames);
        Render tone{b.tone_voice, {{0.0, b.tone_key, 127, b.drop_semitones}}, RATE, {}};
        const int steps = 32;
        for (int i = 1; i <= steps; ++i)
            tone.events.push_back({b.drop_seconds * i / steps, -1, 0, b.drop_semitones * (1.0 - double(i) / steps)});
        std::vector<float> mix = renderer_.render(tone, frames);
        float click_peak = 0, tone_peak = 0;
        for (size_t i = 0; i < frames; ++i) {
            mix[i] *= float(std::exp(-double(i) / RATE / b.decay_seconds));
            click_peak = std::max(click_peak, std::abs(click[i]));
            tone_peak = std::max(tone_peak, std::abs(mix[i]));
        }
        for (size_t i = 0; i < frames; ++i) mix[i] += click[i] * (b.click_level * tone_peak / click_peak);
        return shape(mix, s.length);
    }

    // Each key's tuning measured on a held note, then the phrase sung legato
    // with those corrections.
    std::vector<float> record_phrase(const Phrase& p, const korva::Recording& s, Row& row, size_t frames) {
        row.pitched = true;
        row.key = 64;
        const Voice v = chop_voice();
        row.source = voice_text(v) + " phrase";
        for (const PhraseNote& n : p.notes) {
            if (key_cents_.count(n.key)) continue;
            Render held{v, {{0.0, n.key, chop_velocity()}}, RATE, {}};
            const std::vector<float> x = shape(renderer_.render(held, size_t(1.5 * RATE)), size_t(1.2 * RATE));
            const double m = measure_pitch(stretch(x, 0.3, 1.0), n.key);
            key_cents_[n.key] = n.key * 100.0 - cents(m, n.key) + 0.5;  // the synthesiser floors to whole cents
        }
        const double length_s = double(s.length) / RATE;
        Render r{v, {}, RATE, std::vector<double>(128)};
        for (int k = 0; k < 128; ++k) r.key_cents[k] = key_cents_.count(k) ? key_cents_[k] : k * 100.0;
        double t = 0;
        double last_from = 0;
        for (size_t i = 0; i < p.notes.size(); ++i) {
            const PhraseNote& n = p.notes[i];
            const bool last = i + 1 == p.notes.size();
            const double end = last ? length_s - 0.15 : t + n.seconds + 0.04;  // overlap: legato
            r.events.push_back({t, n.key, chop_velocity() - int(i % 2) * 8});
            r.events.push_back({end, n.key, 0});
            if (last) last_from = t;
            t += n.seconds;
        }
        if (p.notes.back().key != 64) throw std::logic_error("phrases end on E4");
        row.from = last_from + 0.12, row.to = length_s - 0.15;
        std::vector<float> best;
        double best_err = 1e9;
        for (int attempt = 0; attempt < 4; ++attempt) {
            std::vector<float> x = shape(renderer_.render(r, frames), s.length);
            const double m = measure_pitch(stretch(x, row.from, row.to), 64.0);
            const double err = m - 64.0;
            if (std::abs(err) < std::abs(best_err)) best_err = err, best = std::move(x), row.measured = m;
            if (std::abs(cents(m, 64.0)) < 1.5) break;
            r.key_cents[64] -= cents(m, 64.0);
        }
        return best;
    }

    const Renderer& renderer_;
    std::map<std::string, double> correction_;  // semitones, per preset
    // Absolute tuning in cents for each measured key, 6400 being an untouched key 64.
    std::map<int, double> key_cents_;
};

// The figures a listener would notice, measured on the sound as packed.
void listen(Row& r, std::span<const float> x) {
    float peak = 0;
    for (float v : x) {
        peak = std::max(peak, std::abs(v));
        // These are the values the two int16_t limits decode to, 32767 and -32768.
        if (v >= 32767.0f / 32768.0f || v <= -1.0f) ++r.full_scale;
    }
    r.peak_db = 20.0 * std::log10(std::max(double(peak), 1e-12));
    r.level_db = rms_db(x);
    r.onset = onset_seconds(x);
    if (r.pitched) r.reg = measure_register(stretch(x, r.from, r.to), note_hz(r.target));
}

// Every test runs, so one sound can report several faults; an empty list means it passed.
std::vector<std::string> check(const Row& r) {
    std::vector<std::string> failed;
    char text[160];
    if (r.pitched && std::abs(cents(r.measured, r.target)) > TOLERANCE_CENTS) {
        std::snprintf(text, sizeof text, "%+.2f cents off its listed pitch", cents(r.measured, r.target));
        failed.push_back(text);
    }
    // A tie fails as well: the partial at the pitch must be strictly stronger than anything a
    // fifth or more below it.
    if (r.pitched && r.reg.below_db >= r.reg.partial_db) {
        std::snprintf(text, sizeof text, "heard below its pitch: %.1f Hz is %.2f dB over the partial at %.1f Hz",
                      r.reg.below_hz, r.reg.below_db - r.reg.partial_db, note_hz(r.target));
        failed.push_back(text);
    }
    if (!r.slow_attack && r.onset > ONSET_SECONDS) {
        std::snprintf(text, sizeof text, "starts sounding after %.1f ms", r.onset * 1000.0);
        failed.push_back(text);
    }
    if (r.level_db < SILENT_DB) {
        std::snprintf(text, sizeof text, "silent: %.1f dBFS", r.level_db);
        failed.push_back(text);
    }
    if (r.full_scale > 0) failed.push_back(std::to_string(r.full_scale) + " samples clip at full scale");
    return failed;
}

struct Options {
    std::string soundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    std::string index = KORVA_SOURCE_DIR "/core/data/bank.index";
    std::string pack = KORVA_SOURCE_DIR "/core/data/bank.pack";
    std::string wav_dir;  // optional: one WAV file per sound, for listening
};

int run(const Options& opt) {
    const std::string index = read_file(opt.index);
    const std::vector<korva::Recording> sounds = korva::parse_index(index, UINT64_MAX);
    uint64_t next = 0;
    for (const korva::Recording& s : sounds) {
        if (s.offset != next) throw std::runtime_error("index lines are not back to back");
        next += s.length;
    }
    if (index.size() != INDEX_BYTES || fnv1a(index) != INDEX_FNV1A || sounds.size() != INDEX_LINES ||
        next != SAMPLE_COUNT)
        throw std::runtime_error(opt.index + " differs from the built-in index");

    const Renderer renderer(opt.soundfont);
    Recorder recorder(renderer);
    std::vector<int16_t> all;
    all.reserve(SAMPLE_COUNT);
    std::vector<Row> rows;
    for (size_t i = 0; i < sounds.size(); ++i) {
        const korva::Recording& s = sounds[i];
        Row row;
        row.line = i + 1;
        row.name = s.name;
        row.target = s.pitch;
        const std::vector<int16_t> q = quantise(recorder.record(s, row));
        if (!opt.wav_dir.empty()) {
            char file[256];
            std::snprintf(file, sizeof file, "%s/%02zu_%s.wav", opt.wav_dir.c_str(), i + 1, s.name.c_str());
            write_wav(file, q);
        }
        all.insert(all.end(), q.begin(), q.end());
        std::fprintf(stderr, "%2zu %-6s %s\n", row.line, row.name.c_str(), row.source.c_str());
        rows.push_back(row);
    }

    const std::vector<uint8_t> packed = encode(all);
    const std::vector<float> back = korva::pack::unpack(packed);
    if (back.size() != all.size()) throw std::runtime_error("round trip: wrong sample count");
    for (size_t i = 0; i < all.size(); ++i)
        if (back[i] != float(all[i]) * 3.0517578125e-05f) throw std::runtime_error("round trip differs at " + std::to_string(i));

    for (size_t i = 0; i < sounds.size(); ++i)
        listen(rows[i], std::span<const float>(back).subspan(sounds[i].offset, sounds[i].length));

    std::printf("line name   listed pitch  key  synthesis Hz  measured   cents  onset ms  peak dB  level dB  "
                "partial dB  below Hz  below dB  source (%s)\n",
                opt.soundfont.c_str());
    std::vector<std::string> failures;
    for (const Row& r : rows) {
        if (r.pitched)
            std::printf("%4zu %-6s %12.4f  %3d  %12.2f  %8.4f  %+6.2f", r.line, r.name.c_str(), r.target, r.key, r.rate,
                        r.measured, cents(r.measured, r.target));
        else
            std::printf("%4zu %-6s %12s  %3s  %12s  %8s  %6s", r.line, r.name.c_str(), "-", "-", "-", "-", "-");
        std::printf("  %7.1f%c  %7.2f  %8.2f", r.onset * 1000.0, r.slow_attack ? '*' : ' ', r.peak_db, r.level_db);
        if (r.pitched)
            std::printf("  %10.2f  %8.1f  %+8.2f", r.reg.partial_db, r.reg.below_hz, r.reg.below_db - r.reg.partial_db);
        else
            std::printf("  %10s  %8s  %8s", "-", "-", "-");
        std::printf("  %s\n", r.source.c_str());
        for (const std::string& f : check(r)) failures.push_back("line " + std::to_string(r.line) + " " + r.name + ": " + f);
    }
    std::printf("%zu samples, %zu bytes packed, round trip exact\n", all.size(), packed.size());
    std::printf("* bowed: the held violin and cello swell in under the bow, so their slow start is left as played\n");
    if (!failures.empty()) {
        for (const std::string& f : failures) std::fprintf(stderr, "korva-bank: %s\n", f.c_str());
        throw std::runtime_error(std::to_string(failures.size()) + " failed checks; " + opt.pack + " not written");
    }

    std::ofstream out(opt.pack, std::ios::binary);
    out.write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
    if (!out) throw std::runtime_error("cannot write " + opt.pack);
    std::printf("wrote %s\n", opt.pack.c_str());
    if (read_file(opt.index) != index) throw std::runtime_error("the index changed while recording");
    return 0;
}

// Two seconds of one key of one preset, to audition candidates for a sound,
// with the figures a listener would check, taken at the key's own pitch.
int try_voice(const Options& opt, const std::string& voice_text, const std::string& file) {
    Voice v;
    int key = 60, velocity = 100;
    // All four numbers must be given; the key and velocity set above do not stand in for missing
    // ones.
    if (std::sscanf(voice_text.c_str(), "%d:%d:%d:%d", &v.bank, &v.program, &key, &velocity) != 4)
        throw std::runtime_error("--try wants BANK:PROGRAM:KEY:VELOCITY");
    const Renderer renderer(opt.soundfont);
    // The key is held for 1.5 seconds of a 2.5 second render, of which 2 are kept. The half second
    // over is the room for the trim.
    const std::vector<float> x =
        shape(renderer.render({v, {{0.0, key, velocity}, {1.5, key, 0}}, RATE, {}}, size_t(2.5 * RATE)), size_t(2 * RATE));
    write_wav(file, quantise(x));
    const std::span<const float> held = stretch(x, 0.10, 1.00);
    const Register reg = measure_register(held, note_hz(key));
    std::printf("%s key %d: onset %.1f ms, pitch %.4f, partial %.2f dB, strongest a fifth or more below "
                "%.1f Hz at %+.2f dB\n",
                renderer.preset_name(v).c_str(), key, onset_seconds(x) * 1000.0, measure_pitch(held, key),
                reg.partial_db, reg.below_hz, reg.below_db - reg.partial_db);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i on past the value, so the option loop does not read it as an option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        try {
            if (a == "--soundfont") opt.soundfont = value();
            else if (a == "--index") opt.index = value();
            else if (a == "--pack") opt.pack = value();
            else if (a == "--wav") opt.wav_dir = value();
            else if (a == "--try") {
                const std::string voice_text = value();
                // The voice is read on its own line because the order in which call arguments are
                // evaluated is not fixed. This returns at once, so a --soundfont has to come
                // before --try. An error in here ends with code 2, one in run with code 1.
                return try_voice(opt, voice_text, value());
            }
            else {
                std::fprintf(stderr,
                             "usage: korva-bank [--soundfont SF2] [--index FILE] [--pack FILE] [--wav DIR]\n"
                             "       korva-bank [--soundfont SF2] --try BANK:PROGRAM:KEY:VELOCITY FILE.wav\n");
                return 2;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "korva-bank: %s\n", e.what());
            return 2;
        }
    }
    try {
        return run(opt);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korva-bank: %s\n", e.what());
        return 1;
    }
}
