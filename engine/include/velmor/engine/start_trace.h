#pragma once
// Where a start's time goes, for the cold-start benchmark: with VELMOR_START_TRACE set to a
// non-empty value other than "0", each mark writes one line to standard error,
// "velmor-start <CLOCK_MONOTONIC nanoseconds> <phase>", so the runner's steps (library
// load, plugins, the module's entry) and the app's (services, stores, the view tree, the
// first frame) line up on one clock with the moment the benchmark started the process.
// Without it a mark costs one load of a cached flag.
#include "velmor/engine/export.h"

namespace velmor::engine {

// Writes the mark when tracing is on; `phase` is a short fixed text.
VELMOR_ENGINE_EXPORT void markStart(const char* phase);

} // namespace velmor::engine
