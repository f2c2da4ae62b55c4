// The real operating system without the pauses and key waits, so a fuzz input
// that meets a sharing conflict costs its 101 attempts but not half a second.
#pragma once

#include "share/forwarding_os.h"

namespace strbank::fuzz {

class FastOs : public os::ForwardingOs {
  public:
    void pause_ms(int) override {}
    void idle() override {}
    int read_key() override { return 'y'; }
};

}  // namespace strbank::fuzz
