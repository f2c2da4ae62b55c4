// The PO library: gettext's files for translators, read and written without
// gettext. It knows nothing of tables or code pages; a program hands it
// texts in UTF-8 and an encoder for its code page.
//
//   po_string.h  the strings of a PO file: escapes as gettext writes them
//   po_reader.h  any PO file as gettext's tools write it, every problem found
//   po_writer.h  a template: one entry per record, its number as msgctxt
//   po_limits.h  the limits each entry states, and putting them back
//   po_apply.h   which records a read file translates, and what stops it
//
// Errors: nothing here throws on any input; problems are data with their
// lines. Threads: plain functions on plain data.
#pragma once

#include "po/po_apply.h"
#include "po/po_limits.h"
#include "po/po_reader.h"
#include "po/po_string.h"
#include "po/po_writer.h"
