// The Os in use, and idle_hook, which is whatever its idle does: a test
// sets the hook by installing an Os.
#include "share/os.h"

#include "share/share.h"

namespace strbank::os {
namespace {
Os* installed = nullptr;
}

Os& current() {
    return installed ? *installed : system_os();
}
void install(Os* os) {
    installed = os;
}

}  // namespace strbank::os

void idle_hook() {
    strbank::os::current().idle();
}
