// Inside the sharing layer: whether the sharing locks of an open reach the
// other machines that open the same file. A lock that stays on this machine
// keeps this machine's writers apart and no one else's, so two machines'
// writers overwrite each other with every check passing. Each open through
// the retry loop asks once per file system (by device) in a process; what is
// learnt is said through the warning handler below, once per file system,
// and acted on by the setting.
#pragma once

#include <cstdint>
#include <string>

#include "share/os.h"

namespace strbank::share {

// What a file system does with the sharing locks.
struct Sharing {
    bool known = false;            // false: nothing held, or the system could not tell
    bool reaches = true;           // the locks keep out writers on other machines too
    std::string file_system;       // its type: "ext4", "nfs4", "fuse.sshfs", "NTFS", ...
    std::string source;            // what is mounted ("server:/export"); may be empty
    std::string mount_point;       // where; may be empty
    std::string lock;              // the lock it gives: "open-file-description locks", ...
    std::string why;               // when they do not reach: why not
    std::string note;              // something else a user of the share should know
    bool network_drive = false;    // Windows: a network drive, whose server enforces share modes
    bool local_disk = false;       // a file system of this machine's own
    bool refuses_offsets = false;  // NFS version 2: its lock calls refuse strbank's offsets
};

// Reads the facts the Os gave: pure, so fixtures can hold it to each kind.
Sharing classify(const os::FileSystemFacts& facts);
// Whether a file system of this statfs type needs its mount options read
// before it can be classified: NFS, SMB and FUSE only.
bool needs_mount_options(std::int64_t magic);

// The file system as the messages name it: "fuse.sshfs at /mnt (host:/dir)".
std::string describe_file_system(const Sharing& sharing);
// The text of the warning, without a program's name: "warning: ...".
std::string warning_text(const Sharing& sharing);
// The info line's text after "sharing: ".
std::string sharing_line(const Sharing& sharing);
// Why the setting refused a table, as every program and the library say it:
// "refused, as the locks stay on this machine: " and the info line's text.
std::string refusal_words(const std::string& sharing_line);

// What an open does where the locks stay on this machine.
enum class NetworkLocks {
    warn,    // the default: say so once per file system, and open
    allow,   // open without a word (the table is used from one machine only)
    refuse,  // refuse the open with STRBANK_LOCAL_LOCKS
};
void set_network_locks(NetworkLocks setting);
NetworkLocks network_locks();
// The setting a program's environment variable names ("refuse", "allow";
// empty or absent is the default); false for any other value. The library
// itself reads no environment.
bool parse_network_locks(const char* value, NetworkLocks& setting);

// Where the warning goes: by default to the report sink (share/report.h);
// the programs put it on standard error. Called once per file system per
// process, from the thread of the open.
using WarningHandler = void (*)(const char* text);
void set_warning_handler(WarningHandler handler);

// What an open needs to know at once.
struct Reach {
    bool known = false;   // false: the system could not tell
    bool reaches = true;  // the locks keep out writers on other machines too
};
// Learns the file system of handle, just opened on file (unknown: the Os is
// asked its device), once per file system and remembered by device, and
// warns the first time where the locks stay here and the setting is warn.
// Records it as this thread's last open. Safe from several threads.
Reach learn(int handle, os::FileId file);
// The same for any handle, in words, leaving the record of the last open.
Sharing sharing_of(int handle);

// The sharing the most recent successful open through the retry loop on
// this thread learnt (unknown after a failed one).
Sharing last_open_sharing();
void forget_last_open();

// What the setting says of a table about to be made whose new file handle
// holds: the info line's words of its file system where the setting refuses
// it (and the open's refusal is then recorded as for an open), else empty.
// Learns and warns as an open does.
std::string refusal_of(int handle);
// Whether the last refusal on this thread, of an open or of refusal_of, was
// the network setting's, since the last open through the retry loop.
bool refused_for_sharing();
void note_refusal(bool refused);

// Forgets what was learnt and warned (tests only).
void forget_sharing();

// While one lives, this thread's opens are not refused for their sharing,
// for a command that only reports on the table (info).
class ReportOnly {
  public:
    ReportOnly();
    ~ReportOnly();
    ReportOnly(const ReportOnly&) = delete;
    ReportOnly& operator=(const ReportOnly&) = delete;

  private:
    bool before_;
};
bool report_only();

}  // namespace strbank::share
