// The settings of the sharing layer, read by every open and the SHARE check.
#include "share/share.h"

std::int16_t trace_level = 0;
std::int16_t no_pause = 0;
