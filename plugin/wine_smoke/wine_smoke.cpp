// Loads Korva-Lu.vst3 (the Windows module) like a host: entry points, factory
// and class info, one instance, setup, a few blocks with a held note until the
// loop sounds. Exit code 0 when every check passes.
//
//   wine korva_wine_smoke.exe path\to\Korva-Lu.vst3
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Walks a VST3 module through the life a host gives it and counts the expectations that do not
// hold. Control runs from the exported entry points to the factory, then to one object used
// through its component, processor and controller interfaces. After setup, the same buffers and
// event lists go through process block after block until sound appears, then once more with the
// key released. A failed check is printed and the run goes on; a missing pointer that later calls
// need ends it with exit code 1.
int failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

// Reads up to the terminating zero, so the string must have one. Units from 128 up become '?'
// rather than being cut to a byte: 0x014B would otherwise turn into 0x4B, a plain 'K', and could
// match by accident.
std::string narrow(const char16* s) {
    std::string out;
    for (; *s != 0; ++s) out += static_cast<char>(*s < 128 ? *s : '?');
    return out;
}

// The note events of one block: a note-on in the first block only.
class Events final : public IEventList {
public:
    // Serves both directions: main fills it with input events, and addEvent collects what the
    // plug-in sends. Nothing empties it but main, so an event left in it is seen again in the next
    // block.
    std::vector<Event> events;
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    // No count is kept, because both lists live on main's stack and must not be deleted through a
    // release.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    int32 PLUGIN_API getEventCount() override { return static_cast<int32>(events.size()); }
    tresult PLUGIN_API getEvent(int32 index, Event& e) override {
        // The negative test has to come before the cast below: -1 as size_t would be a huge index.
        if (index < 0 || index >= getEventCount()) return kInvalidArgument;
        e = events[static_cast<size_t>(index)];
        return kResultOk;
    }
    tresult PLUGIN_API addEvent(Event& e) override {
        events.push_back(e);
        return kResultOk;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korva_wine_smoke <Korva-Lu.vst3 module file>\n");
        return 2;
    }
    HMODULE module = LoadLibraryA(argv[1]);
    check(module != nullptr, "LoadLibrary");
    if (module == nullptr) return 1;

    using InitFn = bool (*)();
    using FactoryFn = IPluginFactory* (PLUGIN_API*)();
    auto init_dll = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(module, "InitDll")));
    auto exit_dll = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(module, "ExitDll")));
    auto get_factory = reinterpret_cast<FactoryFn>(reinterpret_cast<void*>(GetProcAddress(module, "GetPluginFactory")));
    check(init_dll && exit_dll && get_factory, "entry points GetPluginFactory, InitDll, ExitDll");
    if (!init_dll || !exit_dll || !get_factory) return 1;
    check(init_dll(), "InitDll returns true");

    IPluginFactory* factory = get_factory();
    check(factory != nullptr, "GetPluginFactory");
    if (factory == nullptr) return 1;

    PFactoryInfo finfo;
    check(factory->getFactoryInfo(&finfo) == kResultOk, "getFactoryInfo");
    check(std::strcmp(finfo.vendor, "Pellwick") == 0, "factory vendor Pellwick");
    check(finfo.flags == PFactoryInfo::kUnicode, "factory flags Unicode (16)");
    check(factory->countClasses() == 1, "one class");

    PClassInfo info;
    check(factory->getClassInfo(0, &info) == kResultOk, "getClassInfo");
    check(std::strcmp(info.name, "Korva-Lu") == 0, "class name Korva-Lu");
    check(std::strcmp(info.category, "Audio Module Class") == 0, "category Audio Module Class");
    // COM GUID order of "KorvaLuBeatMach1".
    check(std::memcmp(info.cid, "vroKLaBueatMach1", 16) == 0, "class id in COM GUID byte order");

    IPluginFactory3* factory3 = nullptr;
    check(factory->queryInterface(IPluginFactory3::iid, reinterpret_cast<void**>(&factory3)) == kResultOk &&
              factory3 != nullptr,
          "IPluginFactory3");
    if (factory3 != nullptr) {
        PClassInfoW winfo;
        check(factory3->getClassInfoUnicode(0, &winfo) == kResultOk, "getClassInfoUnicode");
        check(narrow(winfo.name) == "Korva-Lu" && narrow(winfo.vendor) == "Pellwick" &&
                  narrow(winfo.version) == "0.1.0" && narrow(winfo.sdkVersion) == "VST 3.6.14",
              "unicode name, vendor, version, SDK version");
        check(std::strcmp(winfo.subCategories, "Instrument|Drum|Stereo") == 0, "subcategories");
        check(winfo.classFlags == 2, "class flags 2 (simple I/O mode supported)");
        factory3->release();
    }

    IComponent* component = nullptr;
    check(factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component)) == kResultOk &&
              component != nullptr,
          "createInstance");
    if (component == nullptr) return 1;
    check(component->initialize(nullptr) == kResultOk, "initialize");

    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor));
    component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller));
    check(processor != nullptr && controller != nullptr, "one object is processor and controller");
    if (processor == nullptr || controller == nullptr) return 1;
    check(controller->getParameterCount() == 7, "seven parameters");
    ParameterInfo key_info{};
    check(controller->getParameterInfo(6, key_info) == kResultOk && key_info.id == 106079 && key_info.stepCount == 12,
          "the seventh is Key, id 106079, 13 values");
    check(component->getBusCount(kAudio, kOutput) == 5, "five output buses");
    check(component->getBusCount(kEvent, kOutput) == 1, "one note output bus");

    const int32 block = 256;
    ProcessSetup absurd{kRealtime, kSample32, block, 1234567.8};
    check(processor->setupProcessing(absurd) == kResultFalse, "1234567.8 Hz refused");
    ProcessSetup setup{kRealtime, kSample32, block, 8000.0};
    check(processor->setupProcessing(setup) == kResultOk, "8000 Hz accepted");
    check(component->setActive(true) == kResultOk, "setActive");
    check(processor->setProcessing(true) == kResultOk, "setProcessing");

    std::vector<std::vector<float>> channels(10, std::vector<float>(block));
    std::vector<float*> pointers(10);
    for (size_t i = 0; i < channels.size(); ++i) pointers[i] = channels[i].data();
    AudioBusBuffers outputs[5];
    for (int b = 0; b < 5; ++b) {
        outputs[b].numChannels = 2;
        outputs[b].channelBuffers32 = &pointers[static_cast<size_t>(2 * b)];
    }
    Events events;
    Event on{};
    on.type = Event::kNoteOnEvent;
    on.noteOn.pitch = 60;
    on.noteOn.velocity = 1.0f;
    events.events.push_back(on);

    ProcessData data;
    data.numSamples = block;
    data.numOutputs = 5;
    data.outputs = outputs;
    data.inputEvents = &events;
    Events notes_out;
    data.outputEvents = &notes_out;

    // The notes sent on "Notes Out": how many struck, how many still sounding.
    int sounding = 0, ons = 0;
    bool offsets_in_block = true;
    auto count_notes = [&] {
        for (const Event& e : notes_out.events) {
            offsets_in_block = offsets_in_block && e.sampleOffset >= 0 && e.sampleOffset < block;
            if (e.type == Event::kNoteOnEvent) ++ons, ++sounding;
            if (e.type == Event::kNoteOffEvent) --sounding;
        }
        notes_out.events.clear();
    };

    // The first loop of the process also builds the bank; allow half a minute.
    bool sounded = false;
    double peak = 0.0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!sounded && std::chrono::steady_clock::now() < deadline) {
        if (processor->process(data) != kResultOk) break;
        events.events.clear();
        count_notes();
        for (int k = 0; k < block; ++k) peak = std::max(peak, double(std::fabs(channels[0][static_cast<size_t>(k)])));
        sounded = peak > 0.0;
        if (!sounded) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A few more blocks of the loop, then the key released.
    for (int i = 0; i < 200; ++i) {
        processor->process(data);
        for (float v : channels[0]) peak = std::max(peak, double(std::fabs(v)));
        count_notes();
    }
    Event off{};
    off.type = Event::kNoteOffEvent;
    off.noteOff.pitch = 60;
    events.events.push_back(off);
    processor->process(data);
    events.events.clear();
    count_notes();
    check(sounded, "the loop sounds while a note is held");
    check(peak > 0.01 && peak <= 0.7001, "mix peak within the loop's level");
    check(ons > 0 && offsets_in_block, "Notes Out sends the loop's notes within the block");
    check(sounding == 0, "releasing the key ends every note sent");

    processor->setProcessing(false);
    component->setActive(false);
    component->terminate();
    processor->release();
    controller->release();
    component->release();
    factory->release();
    check(exit_dll(), "ExitDll returns true");
    FreeLibrary(module);

    std::printf("%s\n", failures == 0 ? "all smoke checks passed" : "smoke checks FAILED");
    return failures == 0 ? 0 : 1;
}
