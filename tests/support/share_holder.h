// Another process holding a file open through the sharing layer (the
// strbank_share_holder program), until it is let go or the holder ends.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"

namespace strbank::test {

class ShareHolder {
  public:
    // args as strbank_share_holder takes them, e.g. {"sh", path, "0x8004", "0x180"}.
    explicit ShareHolder(const std::vector<std::string>& args)
        : child(STRBANK_SHARE_HOLDER, args), status(child.read_line()) {}
    ~ShareHolder() { let_go(); }
    ShareHolder(const ShareHolder&) = delete;
    ShareHolder& operator=(const ShareHolder&) = delete;

    bool holds() const { return status.rfind("held", 0) == 0; }
    // Closes the file and waits for the holder to end.
    void let_go() {
        child.close_input();
        child.wait();
    }

    Child child;
    std::string status;  // its first line: "held N", "held stream" or "failed"
};

}  // namespace strbank::test
