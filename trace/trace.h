// The record of what went over the cable, for a report when an adapter
// misbehaves: the text trace of every port access (TraceFile) and the VCD
// trace of the adapter's lines (VcdTrace).
#pragma once

#include "trace/text_trace.h"
#include "trace/vcd_trace.h"
