#pragma once
// The scale of a parameter's CLAP value. "Sound" and "Beat number" carry
// their plain values (a style index, a number 1..9999); each gain carries the
// VST3 normalized value 0..1, so that automation and stored values read the
// same in both builds.
#include <cstdint>

#include "param_table.hpp"

namespace korva::clap {

constexpr bool on_plain_scale(const plugin::ParamRow& row) { return row.kind != plugin::ParamKind::gain; }

// By numeric id; an id that is no parameter is ignored wherever it arrives.
constexpr bool on_plain_scale(uint32_t id) {
    for (const plugin::ParamRow& row : plugin::PARAM_TABLE)
        if (row.hash() == id) return on_plain_scale(row);
    return true;
}

}  // namespace korva::clap
