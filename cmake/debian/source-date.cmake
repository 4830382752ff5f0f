# SPDX-License-Identifier: MIT
# Read by cpack: every time in the packages (ar, tar and gzip headers, the files' dates) is
# SOURCE_DATE_EPOCH, which defaults to the last commit's time, or the changelog's date outside a
# git checkout, so that two builds of one commit give the same bytes wherever and whenever made.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${CPACK_TANDRIL_SOURCE_DIR} rev-parse --show-toplevel
    OUTPUT_VARIABLE tandrilTop OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # A source tree inside someone else's checkout is not a checkout of its own.
  file(REAL_PATH ${CPACK_TANDRIL_SOURCE_DIR} tandrilSource)
  if(tandrilTop AND tandrilTop STREQUAL tandrilSource)
    execute_process(COMMAND git -C ${CPACK_TANDRIL_SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE tandrilEpoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT tandrilEpoch MATCHES "^[0-9]+$")
    execute_process(COMMAND dpkg-parsechangelog -l ${CPACK_TANDRIL_CHANGELOG} -S Timestamp
      OUTPUT_VARIABLE tandrilEpoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${tandrilEpoch})
endif()
