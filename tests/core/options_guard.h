// The fixture of the masking tests: a fresh run (default options, no output folder) for
// every test.
#pragma once
#include <gtest/gtest.h>

#include "printers.h"

#include "core/options.h"
#include "core/run.h"

class OptionsTest : public ::testing::Test {
 protected:
  deid::Run run;
};
