// Where the closed-file guards' messages go. report_hook passes each message
// to the sink, and there is none in this program, so nothing happens; tests
// install one to see the messages.
#pragma once

namespace strbank::share {

using ReportSink = void (*)(const char* message);
// Installs sink for everything that follows; nullptr removes it.
void set_report_sink(ReportSink sink);

}  // namespace strbank::share
