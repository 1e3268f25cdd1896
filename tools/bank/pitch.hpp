#pragma once
// Fundamental frequency of a recorded note, found near an expected pitch.
#include <span>

namespace bank_tool {

// MIDI note number of the fundamental of `x` (32000 Hz), searched within one
// semitone of `expected`. Harmonics 1-5 locate the note; the mean frequency of
// the fundamental itself over the stretch gives the figure.
double measure_pitch(std::span<const float> x, double expected);

// Magnitude of the windowed signal's spectrum at `hz` (Goertzel).
double magnitude(std::span<const double> w, double hz);

double note_hz(double note);
double hz_note(double hz);

}  // namespace bank_tool
