/*
 * Expects that writing a state built from an empty initialiser succeeds.
 */
#include <gtest/gtest.h>
#include "state.hpp"
TEST(SavedState, Placeholder) { EXPECT_TRUE(korva::vst3::write_state({})); }
