// The real operating system without the pauses and key waits, so a run that
// meets a sharing conflict costs its 101 attempts but not half a second; a
// key read answers 'y'. For fuzzers, which must not log every call.
#pragma once

#include "share/forwarding_os.h"

namespace strbank::test {

class NoWaitOs : public os::ForwardingOs {
  public:
    void pause_ms(int) override {}
    void pause_us(std::int64_t) override {}
    void idle() override {}
    int read_key() override { return 'y'; }
};

}  // namespace strbank::test
