// Coverage builds only (the preset "coverage", script/coverage): each
// process keeps its counters in files of its own, and writes them before an
// end that skips the exit handlers. In every other build this is nothing.
#pragma once

namespace platform::coverage {

#ifdef FILEWORKS_COVERAGE
// Writes this process's counters now; what runs afterwards is not counted.
// Called just before std::_Exit and before a fatal signal is raised again.
void save();
#else
inline void save() {}
#endif

}  // namespace platform::coverage
