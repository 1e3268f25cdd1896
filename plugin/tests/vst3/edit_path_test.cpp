// An editor's edits reach the host's component handler by numeric id, and the
// host's own changes reach the editor's listener.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit_path.hpp"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "test_stream.hpp"

namespace korva::vst3 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

class Handler final : public IComponentHandler {
public:
    std::vector<std::string> calls;
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override { return *obj = nullptr, kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API beginEdit(ParamID id) override { return log("begin " + std::to_string(id)); }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue v) override {
        return log("perform " + std::to_string(id) + " " + std::to_string(v));
    }
    tresult PLUGIN_API endEdit(ParamID id) override { return log("end " + std::to_string(id)); }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }

private:
    tresult log(std::string s) { return calls.push_back(std::move(s)), kResultOk; }
};

struct Listener final : plugin::ParamListener {
    std::vector<std::pair<plugin::ParamIndex, double>> heard;
    void param_changed(plugin::ParamIndex index, double normalized) override { heard.emplace_back(index, normalized); }
};

TEST(EditPath, GesturesReachTheHandler) {
    testing::Instance p;
    plugin::EditPath& edits = p->edit_path();
    edits.perform_edit(plugin::ParamIndex::bass, 0.5);  // no handler yet: the value still changes
    EXPECT_FLOAT_EQ(p->engine().params().at(plugin::ParamIndex::bass).normalized(), 0.5f);

    Handler handler;
    ASSERT_EQ(p.controller()->setComponentHandler(&handler), kResultOk);
    edits.begin_edit(plugin::ParamIndex::beat);
    edits.perform_edit(plugin::ParamIndex::beat, 1.5);  // clamped: beat 9999
    edits.end_edit(plugin::ParamIndex::beat);
    EXPECT_EQ(p->engine().params().at(plugin::ParamIndex::beat).plain(), 9999.0f);
    const std::vector<std::string> expected = {"begin 3019702", "perform 3019702 1.000000", "end 3019702"};
    EXPECT_EQ(handler.calls, expected);
    p.controller()->setComponentHandler(nullptr);
}

TEST(EditPath, ListenerHearsTheHostsChanges) {
    testing::Instance p;
    Listener listener;
    p->edit_path().set_listener(&listener);
    ASSERT_EQ(p.controller()->setParamNormalized(109627663, 0.5), kResultOk);  // "sound": index 3
    ASSERT_EQ(listener.heard.size(), 1u);
    EXPECT_EQ(listener.heard[0].first, plugin::ParamIndex::style);
    EXPECT_EQ(listener.heard[0].second, 0.5);
    EXPECT_EQ(p.controller()->setParamNormalized(12345, 0.5), kInvalidArgument);
    EXPECT_EQ(listener.heard.size(), 1u);

    // A restored state: every parameter, with its restored value.
    listener.heard.clear();
    testing::MemoryStream in(R"({"params":{"beat":9999,"sound":"gospel"}})");
    ASSERT_EQ(p.component()->setState(&in), kResultOk);
    ASSERT_EQ(listener.heard.size(), plugin::PARAM_COUNT);
    EXPECT_EQ(listener.heard[0].first, plugin::ParamIndex::style);
    EXPECT_EQ(listener.heard[0].second, 1.0);
    EXPECT_EQ(listener.heard[1].first, plugin::ParamIndex::beat);
    EXPECT_EQ(listener.heard[1].second, 1.0);

    p->edit_path().set_listener(nullptr);
    p.controller()->setParamNormalized(109627663, 0.0);
    EXPECT_EQ(listener.heard.size(), plugin::PARAM_COUNT);
}

}  // namespace
}  // namespace korva::vst3
