#pragma once
// The editor's edits as a CLAP host hears of them: each gesture's begin, its
// values and its end, queued on the main thread and handed to the host as
// parameter events by the next process or flush (the host is asked for a
// flush at once). The parameter's cell takes each value at once, so the
// sound follows without waiting for the host.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "clap_abi.hpp"
#include "edit_path.hpp"
#include "params.hpp"

namespace korva::clap {

class EditQueue final : public plugin::EditPath {
public:
    using Wake = void (*)(void* context);
    // `wake(context)`: asks the host for a flush; main thread.
    EditQueue(plugin::BeatParams& params, Wake wake, void* context) : params_(params), wake_(wake), context_(context) {}

    void begin_edit(plugin::ParamIndex index) override;
    void perform_edit(plugin::ParamIndex index, double normalized) override;
    void end_edit(plugin::ParamIndex index) override;
    void set_listener(plugin::ParamListener* listener) override { listener_ = listener; }
    plugin::ParamListener* listener() const { return listener_; }

    // Audio thread, or a flush: the queued edits into the host's list.
    void drain(const abi::OutputEvents* out) noexcept;

private:
    enum class Kind : uint8_t { begin, value, end };
    struct Edit {
        Kind kind;
        uint32_t id;
        double value;  // on the CLAP scale
    };
    void push(const Edit& edit);

    static constexpr size_t CAPACITY = 1024;
    plugin::BeatParams& params_;
    Wake wake_;
    void* context_;
    plugin::ParamListener* listener_ = nullptr;
    std::array<Edit, CAPACITY> ring_{};
    std::atomic<size_t> head_{0};  // next to write (main thread)
    std::atomic<size_t> tail_{0};  // next to read (audio thread)
};

}  // namespace korva::clap
