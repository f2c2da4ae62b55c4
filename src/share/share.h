// Shared file access: opens in DOS file-sharing modes with bounded retries,
// the buffered-stream counterpart, the SHARE check and closed-file guards.
//
// The access-flag names below are the DOS run-time's and carry its values.
// They clash with the platform's <fcntl.h> macros, so a translation unit that
// includes this header must not include <fcntl.h>; the OS side receives a
// decoded request instead (share/os.h).
#pragma once

#if defined(O_RDONLY) || defined(O_WRONLY) || defined(O_RDWR) || defined(O_CREAT) || \
    defined(O_TRUNC)
#error "share/share.h defines the DOS access flags; do not include <fcntl.h> in the same file"
#endif

#include <cstdint>
#include <cstdio>

inline constexpr std::uint16_t O_RDONLY = 0x0001;
inline constexpr std::uint16_t O_WRONLY = 0x0002;
inline constexpr std::uint16_t O_RDWR = 0x0004;
inline constexpr std::uint16_t O_CREAT = 0x0100;
inline constexpr std::uint16_t O_TRUNC = 0x0200;
#ifndef O_BINARY
inline constexpr std::uint16_t O_BINARY = 0x8000;
#endif

// Sharing modes, ORed into the access flags.
inline constexpr std::uint16_t DENY_ALL = 0x0010;
inline constexpr std::uint16_t DENY_WRITE = 0x0020;
inline constexpr std::uint16_t DENY_READ = 0x0030;
inline constexpr std::uint16_t SHARE_MODE_MASK = 0x0070;

// Permission bits. <sys/stat.h> defines the same names with the same values
// on POSIX and on the Windows run-time; define them only where it did not.
#ifndef S_IWRITE
inline constexpr std::uint16_t S_IWRITE = 0x0080;
#endif
#ifndef S_IREAD
inline constexpr std::uint16_t S_IREAD = 0x0100;
#endif
static_assert(S_IWRITE == 0x0080 && S_IREAD == 0x0100);

// Settings of the layer; both 0 at start.
extern std::int16_t trace_level;
extern std::int16_t no_pause;

// Opens path with a sharing mode chosen from access; retries about half a
// second while another opener holds the file. Returns a handle above 0, or a
// negative value.
std::int16_t sh_open(const char* path, std::uint16_t access, std::uint16_t pmode);
// sh_open with pmode derived from the access flags.
std::int16_t sh_open_simple(const char* path, std::uint16_t access);
// Closes handle unless it is -1; returns -1 in every case.
std::int16_t close_handle(std::int16_t handle);
// Called between some retries; returns at once in this program.
void idle_hook();

// Buffered stream opened with a sharing mode derived from the mode text.
std::FILE* fsh_open(const char* path, const char* mode);
int close_stream(std::FILE* stream);
// Returns only when the sharing layer can enforce modes; otherwise exits 10.
void share_check();

// I/O that refuses the closed handle -1 or a null stream.
std::int32_t guarded_seek(std::int16_t handle, std::int32_t offset, int whence);
int guarded_read(std::int16_t handle, void* buffer, unsigned length);
int guarded_write(std::int16_t handle, const void* buffer, unsigned length);
std::size_t guarded_fread(void* buffer, std::size_t size, std::size_t count, std::FILE* stream);
std::size_t guarded_fwrite(const void* buffer, std::size_t size, std::size_t count,
                           std::FILE* stream);
// Receives the guards' messages; does nothing in this program.
void report_hook(const char* message);
