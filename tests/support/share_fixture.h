// A fixture for tests of the sharing layer: a recording Os in the system's
// place, its waits skipped, and the layer's settings put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include "share/share.h"
#include "support/recording_os.h"

namespace strbank::test {

class ShareTest : public ::testing::Test {
  protected:
    ~ShareTest() override {
        trace_level = 0;
        no_pause = 0;
    }

    RecordingOs os{Waits::skipped};
    ScopedOs scoped{os};
};

}  // namespace strbank::test
