// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace tarnel {

// Guards, not requirements: where the kernel offers none, the run goes on as before and says
// nothing, since its output lines are fixed.

// No core file, and no process of the same user can attach or read the memory (the /proc entries
// become root's): called before anything reads a secret. False where either step failed.
bool ForbidDumpsAndTracing();

// Forbids every file write from here on, through Landlock, so that no library can leave a copy of
// a secret behind; reads and descriptors already open keep working. False without Landlock.
bool ForbidFileWrites();

}  // namespace tarnel
