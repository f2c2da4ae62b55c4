// The library's lock (share/error.h): one for the process, whichever thread
// or interpreter of it calls.
#include <mutex>

#include "share/error.h"

namespace {

// Recursive, so that a binding's clean-up run in the middle of a call (a
// collected table closing itself) does not deadlock its own thread.
std::recursive_mutex& library_lock() {
    static std::recursive_mutex lock;
    return lock;
}

}  // namespace

void strbank_lock() {
    library_lock().lock();
}

void strbank_unlock() {
    library_lock().unlock();
}
