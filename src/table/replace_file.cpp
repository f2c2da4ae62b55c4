// The steps of the one whole-file replacement; replace_file.h says what
// they promise.
#include "table/replace_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "share/network.h"
#include "share/os.h"
#include "table/table_error.h"

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>

#include <vector>
#endif

namespace strbank {
namespace fs = std::filesystem;

namespace {

// The new file's name beside the one it replaces: one name per file, so a
// leftover is found without listing the directory.
constexpr const char* new_file_tag = ".strbank-new";
// Large files are written in pieces so that no single call is unbounded.
constexpr std::size_t write_piece = std::size_t{1} << 20;

[[noreturn]] void fail(int error, const fs::path& path, const std::string& what) {
    throw TableError(std::error_code(error, std::generic_category()), path, what);
}

// A user or group as people know it: its name, where the system has one,
// and its id.
std::string named_id(std::int64_t id, bool group) {
    std::string name;
#ifndef _WIN32
    std::vector<char> buffer(16384);
    if (group) {
        struct group entry {};
        struct group* found = nullptr;
        const auto gid = static_cast<gid_t>(id);
        if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
            name = found->gr_name;
    } else {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const auto uid = static_cast<uid_t>(id);
        if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
            name = found->pw_name;
    }
#else
    (void)group;
#endif
    return name.empty() ? std::to_string(id) : name + " (" + std::to_string(id) + ")";
}

// Names as the seam takes them, each converted once.
struct Plan {
    std::string final;      // where the rename goes: path, or the file its link names
    std::string directory;  // final's directory
    std::string fresh;      // the new file's name
    os::FileInfo info;      // of the file replaced
    bool keep = false;      // a file is replaced, and its attributes are kept
};

Plan plan_for(const ReplaceTarget& t) {
    auto& sys = os::current();
    Plan p;
    p.final = seam_name(t.path);
    fs::path final_path = t.path;
    os::NameInfo name;
    if (int e = sys.name_info(p.final.c_str(), name))
        fail(e, t.path, "cannot look at the name");
    if (name.link) {
        // The caller's open followed the link as the system allowed; the
        // system names the file it reached.
        if (t.held <= 0)
            fail(ENOENT, t.path, "is a symbolic link to a missing file; not created");
        if (int e = sys.held_path(t.held, p.final))
            fail(e, t.path, "cannot tell which file its symbolic link names");
        final_path = seam_path(p.final);
    }
    p.directory =
        final_path.has_parent_path() ? seam_name(final_path.parent_path()) : std::string(".");
    p.fresh = p.final + new_file_tag;
    if (t.held > 0) {
        if (int e = sys.file_info(t.held, p.info))
            fail(e, t.path, "cannot learn about it");
        if (p.info.links > 1)
            fail(EMLINK, t.path,
                 "has " + std::to_string(p.info.links) +
                     " hard links; replacing it would split them");
        p.keep = true;
        // Refused before anything is written: a new file of this user's
        // would change hands, and a group cut off loses its access.
        switch (sys.may_give(p.info)) {
            case 0:
                break;
            case EPERM:
                fail(EPERM, t.path,
                     "belongs to user " + named_id(p.info.owner, false) +
                         ", and a new file would be yours; only its owner or root can "
                         "replace it");
            default:
                fail(EPERM, t.path,
                     "its group " + named_id(p.info.group, true) +
                         " is not one of yours, and a new file cannot keep it; not replaced");
        }
    }
    return p;
}

int write_all(int handle, std::string_view bytes) {
    auto& sys = os::current();
    while (!bytes.empty()) {
        const std::size_t piece = std::min(bytes.size(), write_piece);
        const std::int64_t put = sys.write(handle, bytes.data(), piece);
        if (put <= 0)
            return put == 0 ? ENOSPC : (errno != 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

bool refuses_new_files(int error) {
    return error == EACCES || error == EROFS || error == EPERM;
}

// Why the new file could not be made: the same words whether the check
// before a replacement finds it or the replacement itself.
std::string no_new_file(const Plan& p, int error) {
    return p.keep && refuses_new_files(error)
               ? "its directory takes no new file, so it cannot be replaced whole; not written"
               : "cannot create its new file beside it";
}

// What the leftover's look found (os::Os::remove_leftover), said the same
// whether the check before a replacement finds it or the replacement itself.
void leftover_verdict(int error, const Plan& p, const fs::path& path) {
    switch (error) {
        case 0:
            return;
        case EBUSY:
            fail(EBUSY, path, "another replacement of it is under way (" + p.fresh + ")");
        case EEXIST:
            fail(EEXIST, path,
                 p.fresh + " is in the way and is no leftover of yours; not replaced");
        default:
            fail(error, path, "cannot remove the leftover " + p.fresh);
    }
}

}  // namespace

void check_replaceable(const ReplaceTarget& target) {
    auto& sys = os::current();
    const Plan p = plan_for(target);
    leftover_verdict(sys.check_leftover(p.fresh.c_str()), p, target.path);
    if (int e = sys.check_writable(p.directory.c_str()))
        fail(e, target.path, no_new_file(p, e));
}

ReplaceOutcome replace_file(const ReplaceTarget& t, std::span<const std::string_view> pieces) {
    return replace_file(t, [pieces](const PieceSink& put) {
        for (const std::string_view piece : pieces) put(piece);
    });
}

ReplaceOutcome replace_file(const ReplaceTarget& t,
                            const std::function<void(const PieceSink&)>& produce) {
    auto& sys = os::current();
    const Plan p = plan_for(t);
    const char* fresh_name = p.fresh.c_str();

    leftover_verdict(sys.remove_leftover(fresh_name), p, t.path);

    int fresh = -1;
    bool named = false;
    // Private until it is complete; it gets the old file's attributes before the rename.
    if (int e = sys.create_new(fresh_name, p.keep ? 0600u : t.new_mode, fresh, named))
        fail(e, t.path, no_new_file(p, e));
    bool has_name = named;
    auto abandon = [&](int error, std::string what) {
        if (fresh > 0)
            sys.close(fresh);
        if (has_name) {
            if (int e = sys.remove(fresh_name))
                what += "; its new file " + p.fresh + " could not be removed (" + std::strerror(e) +
                        ")";
        }
        fail(error, t.path, what);
    };

    // A table made here is held to the network setting as an open of it is:
    // the new file lies where the table will.
    if (t.table && t.held <= 0) {
        const std::string refused = share::refusal_of(fresh);
        if (!refused.empty())
            abandon(ENOLCK, share::refusal_words(refused));
    }

    if (p.keep) {
        if (int e = sys.set_attributes(fresh, p.info))
            abandon(e, "cannot give the new file its owner, group and permissions");
        // After the mode: the access control list sets the group bits it masks.
        if (int e = sys.copy_extended(t.held, fresh))
            abandon(e, "cannot give the new file its access control list and extended attributes");
    }
    // After a failed write the rest is made but not written: the first
    // error is the one told.
    int write_error = 0;
    try {
        produce([&](std::string_view piece) {
            if (write_error == 0)
                write_error = write_all(fresh, piece);
        });
    } catch (...) {
        sys.close(fresh);
        if (has_name)
            sys.remove(fresh_name);
        throw;
    }
    if (write_error != 0)
        abandon(write_error, "cannot write the new file");
    if (int e = sys.flush(fresh))
        abandon(e, "cannot flush the new file to disk");

    if (t.held > 0) {
        // A hard link made since the open would keep the old contents.
        os::FileInfo now;
        if (int e = sys.file_info(t.held, now))
            abandon(e, "cannot learn about it");
        if (now.links > 1)
            abandon(EMLINK, "a hard link to it was made meanwhile; replacing it would split them");
        os::NameInfo name;
        const os::FileId held_id = sys.identity(t.held);
        if (int e = sys.name_info(p.final.c_str(), name))
            abandon(e, "cannot look at the name");
        if (!name.exists || name.link ||
            (name.file.known() && held_id.known() && !(name.file == held_id)))
            abandon(EBUSY, "its name was given to another file meanwhile; not replaced");
    }

    const std::string& final_name = p.final;
    int moved = 0;
    if (t.held <= 0) {
        // Created meanwhile by another program: that file is not ours to overwrite.
        if (named) {
#ifdef _WIN32
            sys.close(fresh);
            fresh = -1;
#endif
            moved = sys.move_new(fresh_name, final_name.c_str());
            if (moved == 0)
                has_name = false;
        } else {
            moved = sys.link_new(fresh, final_name.c_str());
        }
        if (moved == EEXIST)
            abandon(EEXIST, "another program created it meanwhile; it is left as it is");
    } else {
        if (!named) {
            if (int e = sys.link_new(fresh, fresh_name))
                abandon(e, "cannot give the new file a name");
            has_name = true;
        }
#ifdef _WIN32
        // A held file cannot be moved over: let go of both first.
        sys.close(fresh);
        fresh = -1;
        if (t.let_go)
            t.let_go();
#endif
        moved = sys.replace(fresh_name, final_name.c_str());
        if (moved == 0)
            has_name = false;
    }
    if (moved != 0)
        abandon(moved, "cannot put the new file in its place");
    if (fresh > 0)
        sys.close(fresh);
    ReplaceOutcome outcome;
    outcome.directory_error = sys.flush_directory(p.directory.c_str());
    return outcome;
}

}  // namespace strbank
