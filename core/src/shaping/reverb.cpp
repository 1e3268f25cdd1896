#include "reverb.hpp"

namespace korva {

std::vector<Comb> make_combs(const std::array<float, 8>&, uint32_t, float, float) { return {}; }
void reverb(RenderContext&, float, float) {}

}  // namespace korva
