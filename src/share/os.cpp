#include "share/os.h"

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
