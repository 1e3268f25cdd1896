// What a CLAP host sees of Korva-Lu.clap before it plays: the entry, the
// factory and descriptor, the ports and their configurations, the parameters
// with their texts, latency, render mode and the saved state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "clap_host.hpp"
#include "korva/styles.hpp"

namespace korva::clap::testing {
namespace {

constexpr abi::Id STYLE = 109627663, BEAT = 3019702, DRUMS = 95864205, BASS = 3016415, MUSIC = 104263205,
                  VOICE = 112386354, KEY = 106079;

TEST(ClapModule, EntryFactoryAndDescriptor) {
    const Module& m = Module::get();
    ASSERT_NE(m.handle(), nullptr) << dlerror();
    ASSERT_NE(m.entry(), nullptr);
    EXPECT_EQ(m.entry()->version.major, 1u);
    ASSERT_NE(m.factory(), nullptr);
    EXPECT_EQ(m.entry()->get_factory("clap.no-such-factory"), nullptr);

    const abi::PluginFactory* f = m.factory();
    ASSERT_EQ(f->get_plugin_count(f), 1u);
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    const abi::PluginDescriptor* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->version.major, 1u);
    EXPECT_STREQ(d->id, "com.pellwick.korva-lu");
    EXPECT_STREQ(d->name, "Korva-Lu");
    EXPECT_STREQ(d->vendor, "Pellwick");
    EXPECT_STREQ(d->url, "https://pellwick.com");
    EXPECT_STREQ(d->manual_url, "https://pellwick.com");
    EXPECT_EQ(d->support_url, nullptr);
    EXPECT_STREQ(d->product_version, "0.1.0");
    EXPECT_STREQ(d->description, "One button, one beat");
    std::vector<std::string> features;
    for (const char* const* f2 = d->features; *f2 != nullptr; ++f2) features.emplace_back(*f2);
    EXPECT_EQ(features, (std::vector<std::string>{"instrument", "drum-machine", "stereo"}));

    TestHost host;
    EXPECT_EQ(f->create_plugin(f, host.host(), "com.pellwick.other"), nullptr);
    Instance p(host);
    ASSERT_NE(p.get(), nullptr);
    EXPECT_EQ(p->descriptor, d);
    EXPECT_EQ(p->get_extension(p.get(), "clap.no-such-extension"), nullptr);
}

TEST(ClapModule, AudioPortsInBothConfigurations) {
    TestHost host;
    Instance p(host);
    ASSERT_NE(p.get(), nullptr);
    const auto* ports = p.ext<abi::PluginAudioPorts>(abi::EXT_AUDIO_PORTS);
    const auto* configs = p.ext<abi::PluginAudioPortsConfig>(abi::EXT_AUDIO_PORTS_CONFIG);
    ASSERT_NE(ports, nullptr);
    ASSERT_NE(configs, nullptr);
    EXPECT_EQ(ports->count(p.get(), true), 0u);

    auto names = [&] {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < ports->count(p.get(), false); ++i) {
            abi::AudioPortInfo info{};
            EXPECT_TRUE(ports->get(p.get(), i, false, &info));
            EXPECT_EQ(info.id, i);
            EXPECT_EQ(info.channel_count, 2u);
            EXPECT_STREQ(info.port_type, "stereo");
            EXPECT_EQ(info.in_place_pair, abi::INVALID_ID);
            EXPECT_EQ(info.flags, i == 0 ? abi::AUDIO_PORT_IS_MAIN : 0u);
            out.emplace_back(info.name);
        }
        abi::AudioPortInfo beyond{};
        EXPECT_FALSE(ports->get(p.get(), static_cast<uint32_t>(out.size()), false, &beyond));
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"Mix", "Drums", "Bass", "Music", "Voice"}));

    ASSERT_EQ(configs->count(p.get()), 2u);
    const struct {
        const char* name;
        uint32_t outputs;
    } expected[] = {{"Mix and stems", 5}, {"Stereo", 1}};
    for (uint32_t i = 0; i < 2; ++i) {
        abi::AudioPortsConfig c{};
        ASSERT_TRUE(configs->get(p.get(), i, &c));
        EXPECT_EQ(c.id, i);
        EXPECT_STREQ(c.name, expected[i].name);
        EXPECT_EQ(c.input_port_count, 0u);
        EXPECT_EQ(c.output_port_count, expected[i].outputs);
        EXPECT_FALSE(c.has_main_input);
        EXPECT_TRUE(c.has_main_output);
        EXPECT_EQ(c.main_output_channel_count, 2u);
        EXPECT_STREQ(c.main_output_port_type, "stereo");
    }
    EXPECT_FALSE(configs->select(p.get(), 2));
    ASSERT_TRUE(configs->select(p.get(), 1));
    EXPECT_EQ(names(), (std::vector<std::string>{"Output"}));
    ASSERT_TRUE(p.activate(48000.0, 512));
    EXPECT_FALSE(configs->select(p.get(), 0)) << "a configuration is chosen while deactivated";
    p->deactivate(p.get());
    ASSERT_TRUE(configs->select(p.get(), 0));
    EXPECT_EQ(names().size(), 5u);
}

TEST(ClapModule, NotePortsLatencyAndRender) {
    TestHost host;
    Instance p(host);
    ASSERT_NE(p.get(), nullptr);
    const auto* notes = p.ext<abi::PluginNotePorts>(abi::EXT_NOTE_PORTS);
    ASSERT_NE(notes, nullptr);
    for (const bool input : {true, false}) {
        ASSERT_EQ(notes->count(p.get(), input), 1u);
        abi::NotePortInfo info{};
        ASSERT_TRUE(notes->get(p.get(), 0, input, &info));
        EXPECT_STREQ(info.name, input ? "Note Input" : "Notes Out");
        EXPECT_EQ(info.supported_dialects, abi::NOTE_DIALECT_CLAP | abi::NOTE_DIALECT_MIDI);
        EXPECT_EQ(info.preferred_dialect, input ? abi::NOTE_DIALECT_CLAP : abi::NOTE_DIALECT_MIDI);
        EXPECT_FALSE(notes->get(p.get(), 1, input, &info));
    }

    const auto* latency = p.ext<abi::PluginLatency>(abi::EXT_LATENCY);
    ASSERT_NE(latency, nullptr);
    EXPECT_EQ(latency->get(p.get()), 0u);

    const auto* render = p.ext<abi::PluginRender>(abi::EXT_RENDER);
    ASSERT_NE(render, nullptr);
    EXPECT_FALSE(render->has_hard_realtime_requirement(p.get()));
    EXPECT_TRUE(render->set(p.get(), abi::RENDER_OFFLINE));
    EXPECT_TRUE(render->set(p.get(), abi::RENDER_REALTIME));
    EXPECT_FALSE(render->set(p.get(), 7));
}

TEST(ClapModule, ParameterList) {
    TestHost host;
    Instance p(host);
    ASSERT_NE(p.get(), nullptr);
    const abi::PluginParams* params = p.params();
    ASSERT_NE(params, nullptr);
    ASSERT_EQ(params->count(p.get()), 7u);
    const uint32_t stepped = abi::PARAM_IS_AUTOMATABLE | abi::PARAM_IS_STEPPED;
    const struct {
        abi::Id id;
        const char* name;
        uint32_t flags;
        double min, max, def;
    } expected[] = {
        {STYLE, "Sound", stepped | abi::PARAM_IS_ENUM, 0, korva::STYLE_COUNT - 1, 0},
        {BEAT, "Beat number", stepped, 1, 9999, 1},
        {DRUMS, "Drums", abi::PARAM_IS_AUTOMATABLE, 0, 1, 0.88223519},
        {BASS, "Bass", abi::PARAM_IS_AUTOMATABLE, 0, 1, 0.88223519},
        {MUSIC, "Music", abi::PARAM_IS_AUTOMATABLE, 0, 1, 0.88223519},
        {VOICE, "Voice", abi::PARAM_IS_AUTOMATABLE, 0, 1, 0.88223519},
        {KEY, "Key", stepped | abi::PARAM_IS_ENUM, 0, 12, 0},
    };
    for (uint32_t i = 0; i < 7; ++i) {
        abi::ParamInfo info{};
        ASSERT_TRUE(params->get_info(p.get(), i, &info));
        EXPECT_EQ(info.id, expected[i].id);
        EXPECT_STREQ(info.name, expected[i].name);
        EXPECT_STREQ(info.module, "");
        EXPECT_EQ(info.flags, expected[i].flags) << info.name;
        EXPECT_EQ(info.min_value, expected[i].min);
        EXPECT_EQ(info.max_value, expected[i].max);
        EXPECT_NEAR(info.default_value, expected[i].def, 1e-7) << info.name;
        double value = -1.0;
        ASSERT_TRUE(params->get_value(p.get(), info.id, &value));
        EXPECT_EQ(value, info.default_value) << info.name;
    }
    abi::ParamInfo info{};
    EXPECT_FALSE(params->get_info(p.get(), 7, &info));
    double value = 0.0;
    EXPECT_FALSE(params->get_value(p.get(), 12345, &value));
}

// The VST3 build's texts, a gain's with its unit; and texts back to values on
// each parameter's CLAP scale (the gains' is the VST3 normalized one).
TEST(ClapModule, ParameterTexts) {
    TestHost host;
    Instance p(host);
    ASSERT_NE(p.get(), nullptr);
    const abi::PluginParams* params = p.params();
    const struct {
        abi::Id id;
        double value;
        const char* text;
    } shown[] = {
        {STYLE, 3, "Cold 808"},      {STYLE, 6, "Gospel"},         {BEAT, 42, "42"},
        {BEAT, 9999, "9999"},        {DRUMS, 0.88223519, "0.0 dB"}, {DRUMS, 0.0, "-inf dB"},
        {BASS, 1.0, "6.0 dB"},       {VOICE, 0.25201604, "-60.0 dB"}, {KEY, 0, "Auto"},
    };
    for (const auto& c : shown) {
        char text[64];
        ASSERT_TRUE(params->value_to_text(p.get(), c.id, c.value, text, sizeof text));
        EXPECT_STREQ(text, c.text) << c.value;
    }
    char small[4];
    ASSERT_TRUE(params->value_to_text(p.get(), STYLE, 3, small, sizeof small));
    EXPECT_STREQ(small, "Col") << "cut to the host's buffer";

    const struct {
        abi::Id id;
        const char* text;
        bool ok;
        double value;
    } read[] = {
        {STYLE, "  Cold 808 ", true, 3},
        {STYLE, "cold 808", false, 0},
        {BEAT, "0", true, 1},
        {BEAT, "12345", true, 9999},
        {BEAT, "7.5", false, 0},
        {DRUMS, "-inf dB", true, 0.0},
        {DRUMS, "0 dB", true, 0.88223519},
        {MUSIC, "+12", true, 1.0},
        {MUSIC, "abc", false, 0},
        {KEY, "Auto", true, 0},
    };
    for (const auto& c : read) {
        double value = -1.0;
        EXPECT_EQ(params->text_to_value(p.get(), c.id, c.text, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_NEAR(value, c.value, 1e-7) << c.text;
        }
    }
    double value = 0.0;
    EXPECT_FALSE(params->text_to_value(p.get(), 12345, "1", &value));
}

// Values the host flushes while the plug-in is not processing are taken.
TEST(ClapModule, FlushSetsValues) {
    TestHost host;
    Instance p(host);
    ASSERT_NE(p.get(), nullptr);
    InputList in;
    in.param(0, STYLE, 5);
    in.param(0, BEAT, 77);
    in.param(0, DRUMS, 0.5);
    in.param(0, 12345, 0.5);  // no such parameter: ignored
    p.params()->flush(p.get(), in.list(), nullptr);
    double v = 0;
    ASSERT_TRUE(p.params()->get_value(p.get(), STYLE, &v));
    EXPECT_EQ(v, 5);
    ASSERT_TRUE(p.params()->get_value(p.get(), BEAT, &v));
    EXPECT_EQ(v, 77);
    ASSERT_TRUE(p.params()->get_value(p.get(), DRUMS, &v));
    EXPECT_NEAR(v, 0.5, 1e-7);
}

TEST(ClapModule, StateTextAndRefusal) {
    TestHost host;
    Instance p(host);
    ASSERT_NE(p.get(), nullptr);
    const std::string defaults =
        R"({"version":"0.1.0","params":{"bass":1.0,"beat":1,"drums":1.0,"music":1.0,"sound":"soul","voice":1.0},"fields":{}})";
    EXPECT_EQ(p.save(), defaults);

    const std::string gospel =
        R"({"version":"0.1.0","params":{"bass":0.5,"beat":321,"drums":1.0,"music":1.0,"sound":"gospel","voice":0.0},"fields":{}})";
    ASSERT_TRUE(p.load(gospel));
    EXPECT_EQ(p.save(), gospel);
    EXPECT_EQ(host.record.param_rescans, 1u) << "the host is told to read the values again";
    double v = 0;
    ASSERT_TRUE(p.params()->get_value(p.get(), STYLE, &v));
    EXPECT_EQ(v, 6);

    for (const char* bad : {"", "not json", "[1,2]", R"({"version":"0.1.0"})", "{\"params\":"}) {
        EXPECT_FALSE(p.load(bad)) << bad;
        EXPECT_EQ(p.save(), gospel) << "a refused text changes nothing: " << bad;
    }
    EXPECT_FALSE(host.record.logs.empty()) << "a refusal is logged where the host offers a log";
}

}  // namespace
}  // namespace korva::clap::testing
