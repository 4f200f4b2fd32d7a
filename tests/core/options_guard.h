// Restores the engine's process-wide options and code map after each test.
#pragma once
#include <gtest/gtest.h>

#include "printers.h"

#include "core/options.h"

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    deid::OPTIONS = deid::Options{};
    deid::reset_run();
  }
  void TearDown() override {
    deid::OPTIONS = deid::Options{};
    deid::reset_run();
  }
};
