// The name of a file as the waiting and busy messages of the open show it.
#pragma once

namespace strbank::share {

// The file name (at most 8 characters) and extension (at most 4, its dot
// included); drive and directory are left out.
struct MessageName {
    char name[9] = {};
    char ext[5] = {};
};
MessageName message_name(const char* path);

}  // namespace strbank::share
