// The heap of a process that handles a few blocks of megabytes at a time and lives briefly (the
// importer): a fast path of its own, behind the level like the others.
#pragma once

namespace smfreq::cpu {

// Above the level baseline and with glibc's allocator: blocks up to 64 MiB come from the heap and
// stay in it when freed, and the heap grows once, far ahead (address space, not memory), with the
// system asked to back it with large pages. Returns whether it did so; call it first thing, before
// other threads start.
bool heap_for_large_blocks();

}  // namespace smfreq::cpu
