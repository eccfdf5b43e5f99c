// One QApplication for the whole test program, made when the tests start running.
#include "support/scripted_modal.h"

#include <gtest/gtest.h>

namespace {

struct ApplicationEnvironment : testing::Environment {
    void SetUp() override { testing_support::ensureApplication(); }
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace
