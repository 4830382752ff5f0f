# SPDX-License-Identifier: MIT
# Included by post-build.cmake; run alone (cmake -DTANDRIL_CHDR_FILE=FILE -P chdr.cmake) it zeroes
# FILE's words, which package.deb does to a debug file with planted bytes in them.
# binutils 2.40's objcopy leaves the reserved word of a 64-bit compressed section's header as it
# finds it in memory, so the same input gives other bytes from run to run: zeroed here.
function(tandrilZeroChdrReserved file)
  # A program's debug file keeps its PT_INTERP without the bytes, which readelf calls an error.
  execute_process(COMMAND readelf -h -S -W ${file} OUTPUT_VARIABLE table ERROR_VARIABLE errors
    COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "readelf: Error: Unable to find program interpreter name\n" "" errors "${errors}")
  if(NOT errors STREQUAL "")
    message(FATAL_ERROR "readelf ${file}: ${errors}")
  endif()
  if(NOT table MATCHES "Class: +ELF64")
    return()
  endif()
  string(REPLACE "\n" ";" lines "${table}")
  foreach(line IN LISTS lines)
    if(line MATCHES "\\] [^ ]+ +[A-Z_]+ +[0-9a-f]+ ([0-9a-f]+) [0-9a-f]+ [0-9a-f]+ +[A-Z]*C")
      math(EXPR reserved "0x${CMAKE_MATCH_1} + 4")
      execute_process(COMMAND dd if=/dev/zero of=${file} bs=1 seek=${reserved} count=4
          conv=notrunc status=none
        COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED TANDRIL_CHDR_FILE)
  tandrilZeroChdrReserved(${TANDRIL_CHDR_FILE})
endif()
