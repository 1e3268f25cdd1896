// Loads Korva-Lu.clap (the Windows module) like a CLAP host: the entry, the
// factory and descriptor, one instance, and one block processed offline with a
// key held, which must sound. Exit code 0 when every check passes.
//
//   wine korva_clap_wine_smoke.exe path\to\Korva-Lu.clap
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "clap_abi.hpp"

namespace abi = korva::clap::abi;

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

const void* KORVA_CLAP_CALL no_extension(const abi::Host*, const char*) { return nullptr; }
void KORVA_CLAP_CALL no_request(const abi::Host*) {}

// One key held from the block's first sample, as a MIDI note-on.
abi::MidiEvent key_down() {
    abi::MidiEvent e{};
    e.header = {sizeof e, 0, abi::CORE_EVENT_SPACE, abi::EVENT_MIDI, 0};
    e.data[0] = 0x90;
    e.data[1] = 60;
    e.data[2] = 100;
    return e;
}
const abi::MidiEvent KEY_DOWN = key_down();

uint32_t KORVA_CLAP_CALL one_event(const abi::InputEvents*) { return 1; }
const abi::EventHeader* KORVA_CLAP_CALL the_event(const abi::InputEvents*, uint32_t i) {
    return i == 0 ? &KEY_DOWN.header : nullptr;
}
int notes_sent = 0;
bool KORVA_CLAP_CALL take_event(const abi::OutputEvents*, const abi::EventHeader*) {
    ++notes_sent;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korva_clap_wine_smoke <Korva-Lu.clap>\n");
        return 2;
    }
    HMODULE module = LoadLibraryA(argv[1]);
    check(module != nullptr, "LoadLibrary");
    if (module == nullptr) return 1;
    const auto* entry =
        reinterpret_cast<const abi::PluginEntry*>(reinterpret_cast<void*>(GetProcAddress(module, "clap_entry")));
    check(entry != nullptr, "clap_entry");
    if (entry == nullptr) return 1;
    check(entry->version.major == 1, "entry version 1.x");
    check(entry->init(argv[1]), "init");

    const auto* factory = static_cast<const abi::PluginFactory*>(entry->get_factory(abi::PLUGIN_FACTORY_ID));
    check(factory != nullptr, "plug-in factory");
    if (factory == nullptr) return 1;
    check(factory->get_plugin_count(factory) == 1, "one plug-in");
    const abi::PluginDescriptor* d = factory->get_plugin_descriptor(factory, 0);
    check(d != nullptr, "descriptor");
    if (d == nullptr) return 1;
    check(std::strcmp(d->id, "com.pellwick.korva-lu") == 0 && std::strcmp(d->name, "Korva-Lu") == 0 &&
              std::strcmp(d->vendor, "Pellwick") == 0 && std::strcmp(d->product_version, "0.1.0") == 0,
          "id, name, vendor, version");
    check(d->features != nullptr && std::strcmp(d->features[0], "instrument") == 0 &&
              std::strcmp(d->features[1], "drum-machine") == 0 && std::strcmp(d->features[2], "stereo") == 0 &&
              d->features[3] == nullptr,
          "features instrument, drum-machine, stereo");

    abi::Host host{abi::ABI_VERSION, nullptr, "wine smoke", "Pellwick", "", "1",
                   no_extension, no_request, no_request, no_request};
    const abi::Plugin* p = factory->create_plugin(factory, &host, d->id);
    check(p != nullptr && p->init(p), "create and init");
    if (p == nullptr) return 1;
    const auto* gui = static_cast<const abi::PluginGui*>(p->get_extension(p, abi::EXT_GUI));
    check(gui != nullptr && gui->is_api_supported(p, "win32", false) && !gui->is_api_supported(p, "x11", false),
          "an editor embedded in a Win32 window");
    const auto* render = static_cast<const abi::PluginRender*>(p->get_extension(p, abi::EXT_RENDER));
    check(render != nullptr && render->set(p, abi::RENDER_OFFLINE), "offline render mode");
    const uint32_t block = 256;
    check(!p->activate(p, 1234567.8, 1, block), "1234567.8 Hz refused");
    check(p->activate(p, 8000.0, 1, block), "activate at 8000 Hz");
    check(p->start_processing(p), "start processing");

    std::vector<std::vector<float>> channels(10, std::vector<float>(block));
    std::vector<float*> pointers(10);
    for (size_t i = 0; i < channels.size(); ++i) pointers[i] = channels[i].data();
    abi::AudioBuffer outputs[5]{};
    for (size_t b = 0; b < 5; ++b) outputs[b] = {&pointers[2 * b], nullptr, 2, 0, 0};
    const abi::InputEvents in{nullptr, one_event, the_event};
    const abi::OutputEvents out{nullptr, take_event};
    abi::Process process{};
    process.steady_time = -1;
    process.frames_count = block;
    process.audio_outputs = outputs;
    process.audio_outputs_count = 5;
    process.in_events = &in;
    process.out_events = &out;
    // Offline, the block waits for its loop (the first one also builds the bank).
    check(p->process(p, &process) == abi::PROCESS_CONTINUE, "process");
    double peak = 0.0;
    for (float v : channels[0]) peak = std::max(peak, double(std::fabs(v)));
    check(peak > 0.0 && peak <= 0.7001, "the first block sounds, within the loop's level");
    check(notes_sent > 0, "the loop's first notes on Notes Out");

    p->stop_processing(p);
    p->deactivate(p);
    p->destroy(p);
    entry->deinit();
    FreeLibrary(module);
    std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
    return failures == 0 ? 0 : 1;
}
