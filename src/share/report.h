// Where the closed-file guards' messages go. report_hook passes each message
// to the sink, and there is none in this program, so nothing happens; a C
// program installs one with strbank_set_report_sink (share/share.h), tests
// with set_report_sink.
#pragma once

namespace strbank::share {

using ReportSink = void (*)(const char* message);
// Installs sink for everything that follows; nullptr removes it.
void set_report_sink(ReportSink sink);

}  // namespace strbank::share
