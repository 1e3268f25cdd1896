#pragma once
// Lists of beats and styles for one render command: "7", "1-100", "3,17,42"
// (or a mix, "1-10,42") and a style or "all".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korva::cli {

// A plain decimal integer (digits only, no sign or spaces) within [lo, hi].
std::optional<uint32_t> whole_number_in(const std::string& text, uint32_t lo, uint32_t hi);

// The beats named, in the order written. Throws UsageError naming the first
// bad item: not a whole number in range, a range that runs backwards, an
// empty item or a beat named twice.
std::vector<uint32_t> parse_beats(const std::string& text);

// One style (id, display name or index) or every style for "all", in index order.
std::vector<size_t> parse_styles(const std::string& text);

// --jobs: a whole number from 1 to MAX_JOBS.
inline constexpr uint32_t MAX_JOBS = 1024;
uint32_t parse_jobs(const std::string& text);

}  // namespace korva::cli
