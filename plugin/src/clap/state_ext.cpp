// The saved state: the VST3 build's JSON text, byte for byte, so that a
// project saved with either build opens in the other.
#include <string>

#include "extensions.hpp"
#include "plugin.hpp"
#include "state.hpp"

namespace korva::clap {

namespace {

// Longer than any saved state by far; a stream that goes on is not one.
constexpr size_t MAX_STATE_BYTES = 1 << 20;

bool KORVA_CLAP_CALL state_save(const abi::Plugin* p, const abi::OutputStream* stream) {
    if (stream == nullptr || stream->write == nullptr) return false;
    const std::optional<std::string> text = Instance::of(p).save();
    if (!text) return false;
    // A stream may take fewer bytes than offered.
    size_t done = 0;
    while (done < text->size()) {
        const int64_t n = stream->write(stream, text->data() + done, text->size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool KORVA_CLAP_CALL state_load(const abi::Plugin* p, const abi::InputStream* stream) {
    if (stream == nullptr || stream->read == nullptr) return false;
    Instance& self = Instance::of(p);
    try {
        std::string text;
        char buffer[4096];
        for (;;) {
            const int64_t n = stream->read(stream, buffer, sizeof buffer);
            if (n < 0) return false;
            if (n == 0) break;
            text.append(buffer, static_cast<size_t>(n));
            if (text.size() > MAX_STATE_BYTES) return false;
        }
        if (!self.load(text)) {
            self.log(abi::LOG_WARNING, "Korva-Lu: the state to load is not a Korva-Lu state; nothing changed");
            return false;
        }
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> Instance::save() const {
    check_main_thread("state save");
    return plugin::write_state(params_.values());
}

bool Instance::load(std::string_view text) {
    check_main_thread("state load");
    const std::optional<plugin::ParamValues> v = plugin::read_state(text, params_.values());
    if (!v) return false;
    params_.set_values(*v);
    if (plugin::ParamListener* editor = edits_.listener()) {
        for (const plugin::ParamRow& row : plugin::PARAM_TABLE) editor->param_changed(row.index, params_.at(row.index).normalized());
    }
    if (services_.params != nullptr && services_.params->rescan != nullptr)
        services_.params->rescan(host_, abi::PARAM_RESCAN_VALUES | abi::PARAM_RESCAN_TEXT);
    // While activated, the audio thread re-initialises the engine before its
    // next block: a request for the restored settings and, unless the
    // transport plays, a restart from the loop's first frame.
    if (active_) pending_.fetch_or(pending_initialize | pending_reset, std::memory_order_acq_rel);
    return true;
}

const abi::PluginState STATE = {state_save, state_load};

}  // namespace korva::clap
