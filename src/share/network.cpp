// Whether the sharing locks reach other machines (share/network.h).
#include "share/network.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <string_view>
#include <vector>

#include "share/share.h"

namespace strbank::share {
namespace {

// statfs types (linux/magic.h, spelt here so that every platform builds this).
constexpr std::int64_t nfs_magic = 0x6969;
constexpr std::int64_t smb_magic = 0x517B;
constexpr std::int64_t cifs_magic = 0xFF534D42;
constexpr std::int64_t smb2_magic = 0xFE534D42;
constexpr std::int64_t fuse_magic = 0x65735546;
constexpr std::int64_t v9fs_magic = 0x01021997;
constexpr std::int64_t vboxsf_magic = 0x786F4256;

bool is_smb(std::int64_t magic) {
    return magic == smb_magic || magic == cifs_magic || magic == smb2_magic;
}

// One line of /proc/self/mountinfo, the parts that matter here.
struct MountLine {
    std::string mount_point, type, source, options;
};

// mountinfo writes a space, tab, newline and backslash in a field as \ooo.
std::string unescape(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const auto octal = [](char c) { return c >= '0' && c <= '7'; };
            if (octal(field[i + 1]) && octal(field[i + 2]) && octal(field[i + 3])) {
                out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                         (field[i + 3] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = line.find(' ', at);
        const std::size_t stop = end == std::string_view::npos ? line.size() : end;
        if (stop > at)
            fields.push_back(line.substr(at, stop - at));
        at = stop + 1;
    }
    return fields;
}

// The last mount of the device: a later mount over the same device (a bind
// mount) shows the same options, and the last is the one a path reaches.
bool find_mount(const std::string& table, std::uint32_t major, std::uint32_t minor,
                MountLine& found) {
    const std::string device = std::to_string(major) + ":" + std::to_string(minor);
    bool any = false;
    std::string_view rest = table;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto fields = fields_of(line);
        // id, parent, device, root, mount point, options, optional fields, "-",
        // type, source, super options.
        if (fields.size() < 10 || fields[2] != device)
            continue;
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        if (dash + 2 >= fields.size())
            continue;
        found.mount_point = unescape(fields[4]);
        found.type = unescape(fields[dash + 1]);
        found.source = unescape(fields[dash + 2]);
        found.options.assign(fields[5]);
        if (dash + 3 < fields.size()) {
            found.options += ',';
            found.options.append(fields[dash + 3]);
        }
        any = true;
    }
    return any;
}

bool has_option(const std::string& options, std::string_view wanted) {
    std::string_view rest = options;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        if (rest.substr(0, comma) == wanted)
            return true;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return false;
}

const char* posix_lock = "open-file-description locks";

// The names of the common local types, for the info line.
std::string local_name(std::int64_t magic) {
    struct Known {
        std::int64_t magic;
        const char* name;
    };
    static constexpr Known known[] = {
        {0xEF53, "ext4"},      {0x58465342, "xfs"},     {0x9123683E, "btrfs"},
        {0x01021994, "tmpfs"}, {0x794C7630, "overlay"}, {0x2FC12FC1, "zfs"},
        {0xF2F52010, "f2fs"},  {0x4D44, "vfat"},        {0x5346544E, "ntfs"},
        {0x2011BAB0, "exfat"}, {0x858458F6, "ramfs"},   {0x3153464A, "jfs"},
    };
    for (const Known& k : known)
        if (k.magic == magic)
            return k.name;
    char hex[32];
    std::snprintf(hex, sizeof hex, "type 0x%llx", static_cast<unsigned long long>(magic));
    return hex;
}

}  // namespace

bool needs_mount_options(std::int64_t magic) {
    return magic == nfs_magic || is_smb(magic) || magic == fuse_magic;
}

Sharing classify(const os::FileSystemFacts& facts) {
    Sharing s;
    s.known = true;
    if (!facts.name.empty() || facts.network_drive) {
        // Windows: share modes, which a server enforces for every client.
        s.file_system = facts.name.empty() ? "unknown" : facts.name;
        s.lock = "share modes";
        s.network_drive = facts.network_drive;
        s.local_disk = !facts.network_drive;
        return s;
    }
    s.lock = posix_lock;
    MountLine mount;
    const bool mounted = needs_mount_options(facts.magic) &&
                         find_mount(facts.mount_table, facts.major, facts.minor, mount);
    if (mounted) {
        s.file_system = mount.type;
        s.source = mount.source;
        s.mount_point = mount.mount_point;
    }
    if (facts.magic == nfs_magic) {
        if (!mounted)
            s.file_system = "nfs";
        if (has_option(mount.options, "vers=2") || has_option(mount.options, "nfsvers=2")) {
            s.reaches = false;
            s.refuses_offsets = true;
            s.why = "NFS version 2 refuses locks so far into a file";
        } else if (has_option(mount.options, "nolock")) {
            s.reaches = false;
            s.why = "mounted nolock";
        } else if (has_option(mount.options, "local_lock=posix") ||
                   has_option(mount.options, "local_lock=all")) {
            s.reaches = false;
            s.why = has_option(mount.options, "local_lock=all") ? "mounted local_lock=all"
                                                                : "mounted local_lock=posix";
        } else {
            s.lock += ", passed to the server's lock service";
        }
    } else if (is_smb(facts.magic)) {
        if (!mounted)
            s.file_system = "cifs";
        if (has_option(mount.options, "nobrl")) {
            s.reaches = false;
            s.why = "mounted nobrl";
        } else {
            s.lock += ", passed to the server as byte-range locks";
        }
        s.note = "Windows programs on the share are not kept out by a Linux strbank's deny modes";
    } else if (facts.magic == fuse_magic) {
        if (!mounted)
            s.file_system = "fuse";
        // A FUSE file system on a local block device (ntfs-3g, exFAT) is a
        // local disk; any other keeps its locks in this machine's kernel.
        if (s.file_system != "fuseblk") {
            s.reaches = false;
            s.why = "locks do not leave this mount";
        }
    } else if (facts.magic == v9fs_magic || facts.magic == vboxsf_magic) {
        s.file_system = facts.magic == v9fs_magic ? "9p" : "vboxsf";
        s.reaches = false;
        s.why = "locks do not leave this mount";
    } else {
        s.file_system = local_name(facts.magic);
        s.local_disk = true;
    }
    return s;
}

std::string describe_file_system(const Sharing& s) {
    std::string text = s.file_system;
    if (!s.mount_point.empty())
        text += " at " + s.mount_point;
    if (!s.source.empty())
        text += " (" + s.source + ")";
    return text;
}

std::string warning_text(const Sharing& s) {
    return "warning: the locks of " + describe_file_system(s) + " stay on this machine (" + s.why +
           "): writers on other machines are not kept out of its tables";
}

std::string sharing_line(const Sharing& s) {
    if (!s.known)
        return "unknown";
    std::string line = describe_file_system(s);
    if (s.network_drive)
        line += ", a network drive";
    else if (s.local_disk)
        line += ", a local disk";
    line += "; " + s.lock + "; reaches other machines: ";
    if (s.network_drive)
        line += "yes (the server enforces them for every client)";
    else if (s.local_disk)
        line += "yes (every opener of a local disk goes through this machine)";
    else if (s.reaches)
        line += "yes";
    else
        line += "no (" + s.why + ")";
    if (!s.note.empty())
        line += "; " + s.note;
    return line;
}

std::string refusal_words(const std::string& line) {
    return "refused, as the locks stay on this machine: " + line;
}

namespace {

NetworkLocks setting = NetworkLocks::warn;

void to_report_sink(const char* text) {
    report_hook(text);
}
WarningHandler handler = to_report_sink;

// What was learnt, by device. The quick answer of every file system fits a
// fixed table, so that an open on a local disk costs the one fstatfs and no
// allocation, lock call or string (a run of strbank -L1 is under a
// millisecond, and each first use of a library function costs it a symbol
// lookup); the words of a mount whose options decided are kept beside.
struct Entry {
    std::uint64_t device;
    std::int64_t magic;
    bool reaches;
};
constexpr std::size_t remembered = 64;
Entry entries[remembered];
std::size_t entry_count = 0;
std::map<std::uint64_t, Sharing>* details = nullptr;  // made on first need, kept for the process
std::atomic_flag busy = ATOMIC_FLAG_INIT;

// Held only around the table, never around a call of the system.
class Hold {
  public:
    Hold() {
        while (busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Hold() { busy.clear(std::memory_order_release); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

const Entry* find_entry(std::uint64_t device) {
    for (std::size_t i = 0; i < entry_count; ++i)
        if (entries[i].device == device)
            return &entries[i];
    return nullptr;
}

// A file system whose type alone says all: rebuilt from the type when asked.
bool told_by_type(std::int64_t magic) {
    return !needs_mount_options(magic);
}

thread_local bool reporting_only = false;
// The most recent open's file system on this thread: trivially destroyed,
// so that a thread's first open registers nothing.
thread_local bool last_known = false;
thread_local std::uint64_t last_device = 0;
thread_local std::int64_t last_magic = 0;

}  // namespace

void set_network_locks(NetworkLocks s) {
    setting = s;
}
NetworkLocks network_locks() {
    return setting;
}

bool parse_network_locks(const char* value, NetworkLocks& s) {
    const std::string_view v = value ? value : "";
    if (v.empty())
        s = NetworkLocks::warn;
    else if (v == "refuse")
        s = NetworkLocks::refuse;
    else if (v == "allow")
        s = NetworkLocks::allow;
    else
        return false;
    return true;
}

void set_warning_handler(WarningHandler h) {
    handler = h ? h : to_report_sink;
}

Reach learn(int handle, os::FileId file) {
    last_known = false;
    if (file.known()) {
        const Hold hold;
        if (const Entry* e = find_entry(file.device)) {
            last_known = true;
            last_device = e->device;
            last_magic = e->magic;
            return {true, e->reaches};
        }
    }
    os::FileSystemFacts facts;
    if (os::current().file_system(handle, facts) != 0)
        return {};
    const std::uint64_t device = file.known() ? file.device : facts.device;
    bool first = true;
    bool reaches = true;
    const Sharing* words = nullptr;
    Sharing s;
    if (told_by_type(facts.magic) && facts.name.empty()) {
        // A local disk and the like: no words made unless asked.
        reaches = !(facts.magic == v9fs_magic || facts.magic == vboxsf_magic);
        if (!reaches) {
            s = classify(facts);
            words = &s;
        }
    } else {
        s = classify(facts);
        reaches = s.reaches;
        words = &s;
    }
    if (device != 0) {
        const Hold hold;
        if (const Entry* e = find_entry(device)) {
            first = false;
            reaches = e->reaches;
        } else if (entry_count < remembered) {
            entries[entry_count++] = {device, facts.magic, reaches};
            if (words) {
                if (!details)
                    details = new std::map<std::uint64_t, Sharing>;
                details->emplace(device, *words);
            }
        }
    }
    last_known = true;
    last_device = device;
    last_magic = facts.magic;
    if (first && !reaches && setting == NetworkLocks::warn)
        handler(warning_text(words ? *words : classify(facts)).c_str());
    return {true, reaches};
}

Sharing last_open_sharing() {
    if (!last_known)
        return {};
    {
        const Hold hold;
        if (details) {
            const auto found = details->find(last_device);
            if (found != details->end())
                return found->second;
        }
    }
    os::FileSystemFacts facts;
    facts.magic = last_magic;
    return classify(facts);
}

void forget_last_open() {
    last_known = false;
}

Sharing sharing_of(int handle) {
    // Asked beside an open, it leaves the open's own record alone.
    const bool known = last_known;
    const std::uint64_t device = last_device;
    const std::int64_t magic = last_magic;
    learn(handle, os::current().identity(handle));
    Sharing s = last_open_sharing();
    last_known = known;
    last_device = device;
    last_magic = magic;
    return s;
}

namespace {
thread_local bool refused_last = false;
}

std::string refusal_of(int handle) {
    const Sharing s = sharing_of(handle);
    const bool refused = !s.reaches && setting == NetworkLocks::refuse && !report_only();
    note_refusal(refused);
    return refused ? sharing_line(s) : std::string();
}

bool refused_for_sharing() {
    return refused_last;
}
void note_refusal(bool refused) {
    refused_last = refused;
}

void forget_sharing() {
    const Hold hold;
    entry_count = 0;
    if (details)
        details->clear();
}

ReportOnly::ReportOnly() : before_(reporting_only) {
    reporting_only = true;
}
ReportOnly::~ReportOnly() {
    reporting_only = before_;
}
bool report_only() {
    return reporting_only;
}

}  // namespace strbank::share

int strbank_set_network_locks(int setting) {
    using strbank::share::NetworkLocks;
    const int before = strbank_network_locks();
    switch (setting) {
        case STRBANK_NETWORK_LOCKS_WARN:
            strbank::share::set_network_locks(NetworkLocks::warn);
            return before;
        case STRBANK_NETWORK_LOCKS_ALLOW:
            strbank::share::set_network_locks(NetworkLocks::allow);
            return before;
        case STRBANK_NETWORK_LOCKS_REFUSE:
            strbank::share::set_network_locks(NetworkLocks::refuse);
            return before;
        default:
            return -1;
    }
}

int strbank_network_locks() {
    switch (strbank::share::network_locks()) {
        case strbank::share::NetworkLocks::allow:
            return STRBANK_NETWORK_LOCKS_ALLOW;
        case strbank::share::NetworkLocks::refuse:
            return STRBANK_NETWORK_LOCKS_REFUSE;
        default:
            return STRBANK_NETWORK_LOCKS_WARN;
    }
}
