// report_hook and the sink a program (or a test) sets for it.
#include "share/report.h"

#include "share/share.h"

namespace strbank::share {
namespace {
ReportSink report_sink = nullptr;
}
void set_report_sink(ReportSink sink) {
    report_sink = sink;
}
}  // namespace strbank::share

void report_hook(const char* message) {
    if (strbank::share::report_sink)
        strbank::share::report_sink(message);
}

void strbank_set_report_sink(strbank_report_sink sink) {
    strbank::share::set_report_sink(sink);
}
