// Test program entry: counts heap allocations (see allocation_counter.hpp) and
// stops the process-wide generation worker before the program's statics go.
#include <gtest/gtest.h>

#include "generation.hpp"

namespace {
class StopWorker : public ::testing::Environment {
public:
    void TearDown() override { korva::plugin::stop_generation_worker(); }
};
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new StopWorker);
    return RUN_ALL_TESTS();
}
