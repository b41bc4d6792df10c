// SPDX-License-Identifier: Apache-2.0
/* The floor for the benchmark's start-up cases: a dynamically linked C program that writes a
 * three-line usage text to standard output and exits, as `tarnel` does without arguments.
 * bench/run.sh builds it twice: alone, and needing the shared libraries that tarnel needs, so
 * that a run loads them as tarnel's does. */
#include <stdio.h>

int main(void) {
  fputs("Usage:\n  tarnel put [options] <data>\n  tarnel get [options] <id>\n", stdout);
  return 0;
}
