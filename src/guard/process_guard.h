// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace tarnel {

// The process holds its user's secret, the identifier that fetches it and the password in the
// base URL. These guards keep them from leaving it by any other way than the request itself.
// Each is a guard, not a requirement: where the kernel does not offer it, the run goes on as
// before, and says nothing (the output lines are fixed).

// Makes the process non-dumpable and its core size limit 0: no core file is written, processes
// of the same user cannot attach to it or read its memory, and its /proc entries belong to root.
// Called first thing, before any secret is read. False where either step failed.
bool ForbidDumpsAndTracing();

// From here on, the process can create, write, truncate, rename or remove no file anywhere,
// enforced by the kernel (Landlock); reading stays allowed, and descriptors already open (standard
// output and error) keep working. Cannot be undone. False where the kernel has no Landlock.
bool ForbidFileWrites();

}  // namespace tarnel
