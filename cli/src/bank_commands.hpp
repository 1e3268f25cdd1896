#pragma once
// korva-lu bank list / bank export: the built-in bank, for reading and listening.
#include <filesystem>
#include <iosfwd>

namespace korva {
class Bank;
}

namespace korva::cli {

// One line per sound: entry number, name, pitch, offset, length, seconds.
void run_bank_list(const Bank& bank, std::ostream& out);
// One mono float WAV per sound at the bank's rate, e.g. 01-piano-36.05.wav;
// all files appear together. Throws UsageError or WriteError.
void run_bank_export(const Bank& bank, const std::filesystem::path& dir, std::ostream& out);

}  // namespace korva::cli
