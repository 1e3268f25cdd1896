#include "edits.hpp"

#include "scale.hpp"

namespace korva::clap {

void EditQueue::push(const Edit& edit) {
    const size_t head = head_.load(std::memory_order_relaxed);
    // A full queue (a host that never flushes) drops the edit for the host;
    // the value is in the cell already.
    if (head - tail_.load(std::memory_order_acquire) >= CAPACITY) return;
    ring_[head % CAPACITY] = edit;
    head_.store(head + 1, std::memory_order_release);
    if (wake_ != nullptr) wake_(context_);
}

void EditQueue::begin_edit(plugin::ParamIndex index) {
    push({Kind::begin, plugin::param_row(index).hash(), 0.0});
}

void EditQueue::perform_edit(plugin::ParamIndex index, double normalized) {
    plugin::Param& p = params_.at(index);
    p.set_normalized(static_cast<float>(normalized));
    const double value = on_plain_scale(p.row()) ? p.plain() : p.normalized();
    push({Kind::value, p.row().hash(), value});
}

void EditQueue::end_edit(plugin::ParamIndex index) { push({Kind::end, plugin::param_row(index).hash(), 0.0}); }

void EditQueue::drain(const abi::OutputEvents* out) noexcept {
    const size_t head = head_.load(std::memory_order_acquire);
    size_t tail = tail_.load(std::memory_order_relaxed);
    for (; tail != head; ++tail) {
        const Edit& e = ring_[tail % CAPACITY];
        if (out == nullptr || out->try_push == nullptr) continue;
        if (e.kind == Kind::value) {
            abi::ParamValueEvent v{};
            v.header = {sizeof v, 0, abi::CORE_EVENT_SPACE, abi::EVENT_PARAM_VALUE, 0};
            v.param_id = e.id;
            v.note_id = -1;
            v.port_index = v.channel = v.key = -1;
            v.value = e.value;
            out->try_push(out, &v.header);
        } else {
            abi::ParamGestureEvent g{};
            g.header = {sizeof g, 0, abi::CORE_EVENT_SPACE,
                        e.kind == Kind::begin ? abi::EVENT_PARAM_GESTURE_BEGIN : abi::EVENT_PARAM_GESTURE_END, 0};
            g.param_id = e.id;
            out->try_push(out, &g.header);
        }
    }
    tail_.store(tail, std::memory_order_release);
}

}  // namespace korva::clap
