#pragma once
// One frame of the stem filter's stages, for the loops that run it: the
// filter's own, and those that run its frames among other work.

namespace korva {

// One frame through the stages chosen at compile time, so that the inner
// loops carry no tests; V holds one channel per lane.
template <bool HighPass, bool LowPass, typename V, typename A>
[[gnu::always_inline]] inline void stages(V& x, V& s1, V& s2, V& y, const A& a_hp, const A& a_lp) {
    if constexpr (HighPass) {
        s1 = s1 + (x - s1) * a_hp;
        s2 = s2 + ((x - s1) - s2) * a_hp;
        x = x - (s1 + s2);
    }
    if constexpr (LowPass) {
        y = y + (x - y) * a_lp;
        x = y;
    }
}

}  // namespace korva
