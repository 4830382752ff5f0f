# SPDX-License-Identifier: MIT
# Run by cpack once it has written the packages (CPACK_POST_BUILD_SCRIPTS), for what CPack does
# not do. Every package is unpacked, finished and packed again by dpkg-deb, which owns its files
# by root, gives its ar members fixed modes and keeps the bytes reproducible: its times are
# SOURCE_DATE_EPOCH, which cpack has set, and it sorts the files. Finishing:
# - Debian's modes on every file and folder, since CPack takes the builder's umask;
# - "Multi-Arch: same" on the packages in CPACK_TANDRIL_MULTIARCH_SAME (CPack has no variable);
# - no maintainer scripts calling ldconfig: the triggers file does it, as Debian asks;
# - the debug packages' files deduplicated by dwz and compressed as dh_dwz and dh_strip do, an
#   md5sums file of their own paths (CPack's names its staging folder), their package's
#   documentation as a link, and Debian's name, <package>-dbgsym_<version>_<arch>.deb;
# - Installed-Size counted again as dpkg-gencontrol counts it, since the files changed.
cmake_policy(SET CMP0009 NEW)

function(tandrilAddMultiArch tree)
  file(READ ${tree}/DEBIAN/control control)
  string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*\n)" "\\1\\2Multi-Arch: same\n" control
    "${control}")
  if(NOT control MATCHES "\nMulti-Arch: same\n")
    message(FATAL_ERROR "${tree}: no Architecture field to add Multi-Arch after")
  endif()
  file(WRITE ${tree}/DEBIAN/control "${control}")
endfunction()

# CPack writes these for a package with a shared library; anything else in them is kept.
function(tandrilDropLdconfigScripts tree)
  foreach(script postinst postrm)
    if(NOT EXISTS ${tree}/DEBIAN/${script})
      continue()
    endif()
    file(READ ${tree}/DEBIAN/${script} text)
    string(REGEX REPLACE "\nif \\[ \"\\$1\" = \"[a-z]+\" \\]; then\n\tldconfig\nfi\n" "" rest
      "${text}")
    if(NOT rest MATCHES "^#!/bin/sh\n+set -e\n*$")
      message(FATAL_ERROR "${tree}: ${script} does more than call ldconfig:\n${text}")
    endif()
    file(REMOVE ${tree}/DEBIAN/${script})
  endforeach()
endfunction()

# The copyright and changelog are those of the package the symbols belong to, which it depends
# on; the debug files are data, not programs.
function(tandrilFinishDbgsym tree package)
  file(MAKE_DIRECTORY ${tree}/usr/share/doc)
  file(CREATE_LINK ${package} ${tree}/usr/share/doc/${package}-dbgsym SYMBOLIC)
  file(GLOB_RECURSE debugFiles ${tree}/usr/lib/debug/*.debug)
  find_program(TANDRIL_DWZ dwz REQUIRED)
  set(sums "")
  foreach(path IN LISTS debugFiles)
    # dwz leaves a file it cannot shrink as it is, and says so with status 1.
    execute_process(COMMAND ${TANDRIL_DWZ} -- ${path} RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0 AND NOT errors MATCHES "DWARF compression not beneficial")
      message(FATAL_ERROR "dwz ${path}: ${errors}")
    endif()
    execute_process(COMMAND ${CPACK_TANDRIL_OBJCOPY} --compress-debug-sections ${path}
      COMMAND_ERROR_IS_FATAL ANY)
    file(CHMOD ${path} FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
    file(MD5 ${path} sum)
    file(RELATIVE_PATH path ${tree} ${path})
    string(APPEND sums "${sum}  ${path}\n")
  endforeach()
  file(WRITE ${tree}/DEBIAN/md5sums "${sums}")
endfunction()

# dpkg-gencontrol's count: regular files and links by their size in KiB rounded up, anything
# else 1 KiB.
function(tandrilInstalledSize tree)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true ${tree}/*)
  set(size 0)
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^${tree}/DEBIAN(/|$)")
      continue()
    elseif(IS_SYMLINK ${entry})
      file(READ_SYMLINK ${entry} target)
      string(LENGTH "${target}" bytes)
    elseif(IS_DIRECTORY ${entry})
      set(bytes 1024)
    else()
      file(SIZE ${entry} bytes)
    endif()
    math(EXPR size "${size} + (${bytes} + 1023) / 1024")
  endforeach()
  file(READ ${tree}/DEBIAN/control control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${size}\n" control
    "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND dpkg-deb --field ${package} Package
    OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  if(name IN_LIST CPACK_TANDRIL_MULTIARCH_SAME)
    tandrilAddMultiArch(${tree})
  endif()
  tandrilDropLdconfigScripts(${tree})
  if(name MATCHES "^(.+)-dbgsym$")
    tandrilFinishDbgsym(${tree} ${CMAKE_MATCH_1})
  endif()
  tandrilInstalledSize(${tree})
  # Folders and programs 0755, other files 0644, whatever the umask took away or left.
  execute_process(COMMAND chmod -R u+rw,go=u,go-w ${tree} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${tree} ${package}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
