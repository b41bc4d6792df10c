# SPDX-License-Identifier: Apache-2.0
# Read by cpack as it makes the package (CPACK_PROJECT_CONFIG_FILE). Every time stamp in the
# package (archive members, compressed streams) is the date of the source's last commit, unless
# SOURCE_DATE_EPOCH says otherwise: two builds of one commit give the same package, bit for bit.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(COMMAND git -C "${CPACK_TARNEL_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE commitTime
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE gitStatus
    ERROR_QUIET)
  if(gitStatus EQUAL 0 AND commitTime MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${commitTime}")
  endif()
endif()
