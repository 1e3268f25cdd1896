#pragma once
// A runner for a render's pieces on plain threads: the calling thread and,
// for each batch of pieces, up to threads - 1 more.
#include <cstddef>

#include "pieces.hpp"

namespace korva::cli {

PieceRunner piece_threads(size_t threads);

}  // namespace korva::cli
