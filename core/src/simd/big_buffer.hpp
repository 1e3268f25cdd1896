#pragma once
// Buffers of a whole loop (tens of MB): their first touch is page faults, one
// per 4 kB page, each charged and listed by the kernel. Where the system backs
// memory with 2 MB pages on request, one fault serves 512 times as much.
#include <cstddef>
#include <vector>

namespace korva {

// v, emptied, gets room for n floats, asked to be backed by large pages.
void reserve_large(std::vector<float>& v, size_t n);

// v becomes n zeros in such room.
void make_zeroed(std::vector<float>& v, size_t n);

}  // namespace korva
