// The program's output files and tables written: every one through the one
// whole-file replacement (table/replace_file.h), so that a file appears
// only complete and a failure leaves it as it was.
//
// Errors: the functions throw Failure (text/report.h) with a message that
// names the file; replace_table throws TableError. Threads: not for
// concurrent use (they may say a warning).
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "table/replace_file.h"
#include "table/table_file.h"

namespace strbank::text {

// Writes text to path through the one whole-file replacement (a new file
// beside it, renamed over it when complete: on a failure path is as it
// was). The file is opened as the shell's > would open it, so the system
// decides whether a link may be followed and the file written; a device,
// FIFO or /dev/stdout is written into as it is; a file with more hard links
// than one is refused.
void write_file_whole(const std::filesystem::path& path, const std::string& text);
// The same for a name as the command line gives it (UTF-8 on Windows).
void write_file_whole(const std::string& name, const std::string& text);
// The same for text made while it is written: produce hands its pieces, in
// order, to the sink it is given, so the text is never held whole. What
// produce throws leaves the file as it was.
using Produce = std::function<void(const PieceSink&)>;
void write_file_whole(const std::filesystem::path& path, const Produce& produce);
void write_file_whole(const std::string& name, const Produce& produce);
// Replaces the table held by file with contents; a replacement whose
// directory could not be flushed is done, and said on standard error.
void replace_table(TableFile& file, const TableContents& contents);
// Says on standard error that name was replaced but may not survive a
// crash, its directory not flushed (error).
void warn_not_durable(const std::string& name, int error);

}  // namespace strbank::text
