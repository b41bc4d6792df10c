// SPDX-License-Identifier: Apache-2.0
/* The floor for the benchmark's start-up cases: a dynamically linked C program that writes a
 * three-line usage text to standard output and exits, as `tarnel` does without arguments. */
#include <stdio.h>

int main(void) {
  fputs("Usage:\n  tarnel put [options] <data>\n  tarnel get [options] <id>\n", stdout);
  return 0;
}
