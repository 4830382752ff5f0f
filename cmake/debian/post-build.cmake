# SPDX-License-Identifier: MIT
# Run by cpack once it has written the packages (CPACK_POST_BUILD_SCRIPTS), for what CPack does
# not do. Every package is unpacked, finished and packed again by dpkg-deb, which owns its files
# by root, gives its ar members fixed modes and keeps the bytes reproducible: its times are
# SOURCE_DATE_EPOCH, which cpack has set, and it sorts the files. Finishing:
# - Debian's modes on every file and folder, since CPack takes the builder's umask;
# - "Multi-Arch: same" on the packages in CPACK_TANDRIL_MULTIARCH_SAME (CPack has no variable);
# - no maintainer scripts calling ldconfig: the triggers file does it, as Debian asks;
# - with CPACK_TANDRIL_DBGSYM, what dh_dwz and dh_strip do: the ELF files deduplicated by dwz,
#   their debug information, compressed, into <package>-dbgsym_<version>_<arch>.deb beside the
#   packages (as debhelper makes it, Debian's name), and stripped with a .gnu_debuglink to it;
# - md5sums and Installed-Size (as dpkg-gencontrol counts it) made again, since files changed;
# - the .deb files 0644, whatever the umask gave dpkg-deb.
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

include(${CMAKE_CURRENT_LIST_DIR}/chdr.cmake)

# dh_dwz's and dh_strip's work on the package's ELF files, which CPack leaves unstripped for it:
# each deduplicated by dwz, its debug information copied out compressed under its build ID and
# the file stripped. Sets ${out} to the build IDs, empty where there is no ELF file.
function(tandrilSplitDebug tree debugTree out)
  file(GLOB_RECURSE candidates ${tree}/*)
  set(ids "")
  foreach(path IN LISTS candidates)
    if(IS_SYMLINK ${path} OR path MATCHES "^${tree}/DEBIAN/")
      continue()
    endif()
    file(READ ${path} magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
      continue()
    endif()
    find_program(TANDRIL_DWZ dwz REQUIRED)
    # dwz leaves a file it cannot shrink as it is, and says so; Debian 12's dwz 0.15 cannot read
    # the DWARF 5 sections that Clang writes, and leaves such a file as it is too.
    execute_process(COMMAND ${TANDRIL_DWZ} -- ${path} RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0 AND NOT errors MATCHES "DWARF compression not beneficial|Unknown debugging section")
      message(FATAL_ERROR "dwz ${path}: ${errors}")
    endif()
    execute_process(COMMAND readelf -n ${path} OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
    if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
      message(FATAL_ERROR "${path} has no build ID")
    endif()
    list(APPEND ids ${CMAKE_MATCH_1}${CMAKE_MATCH_2})
    set(debug ${debugTree}/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
    get_filename_component(folder ${debug} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    execute_process(COMMAND ${CPACK_TANDRIL_OBJCOPY} --only-keep-debug --compress-debug-sections
        ${path} ${debug}
      COMMAND_ERROR_IS_FATAL ANY)
    tandrilZeroChdrReserved(${debug})
    # Data, not a program, whatever mode objcopy gave it.
    file(CHMOD ${debug} FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
    set(strip --remove-section=.comment --remove-section=.note)
    if(path MATCHES "\\.so(\\.[0-9]+)*$")
      list(APPEND strip --strip-unneeded)
    endif()
    execute_process(COMMAND ${CPACK_TANDRIL_STRIP} ${strip} ${path} COMMAND_ERROR_IS_FATAL ANY)
    # As dh_strip links them, for the tools that look for the debug file by name, not build ID.
    execute_process(COMMAND ${CPACK_TANDRIL_OBJCOPY} --add-gnu-debuglink=${debug} ${path}
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  string(REPLACE ";" " " ids "${ids}")
  set(${out} "${ids}" PARENT_SCOPE)
endfunction()

# md5sums of every file of a tree, as Debian's tools write it.
function(tandrilMd5sums tree)
  file(GLOB_RECURSE paths RELATIVE ${tree} ${tree}/*)
  list(SORT paths)
  set(sums "")
  foreach(path IN LISTS paths)
    if(path MATCHES "^DEBIAN/" OR IS_SYMLINK ${tree}/${path})
      continue()
    endif()
    file(MD5 ${tree}/${path} sum)
    string(APPEND sums "${sum}  ${path}\n")
  endforeach()
  file(WRITE ${tree}/DEBIAN/md5sums "${sums}")
endfunction()

# The package's <name>-dbgsym, as debhelper makes it: the debug files, the package's
# documentation as a link (its copyright and changelog, since it depends on it).
function(tandrilDbgsym tree debugTree package ids)
  file(READ ${tree}/DEBIAN/control control)
  foreach(name IN ITEMS Version Architecture Maintainer)
    string(REGEX MATCH "(^|\n)${name}: ([^\n]*)" match "${control}")
    set(${name} ${CMAKE_MATCH_2})
  endforeach()
  set(fields "Package: ${package}-dbgsym
Source: ${CPACK_DEBIAN_PACKAGE_SOURCE}
Version: ${Version}
Auto-Built-Package: debug-symbols
Architecture: ${Architecture}
Maintainer: ${Maintainer}
Installed-Size: 0
Depends: ${package} (= ${Version})
Section: debug
Priority: optional
")
  if("${package}-dbgsym" IN_LIST CPACK_TANDRIL_MULTIARCH_SAME)
    string(APPEND fields "Multi-Arch: same\n")
  endif()
  string(APPEND fields "Description: debug symbols for ${package}\nBuild-Ids: ${ids}\n")
  file(WRITE ${debugTree}/DEBIAN/control "${fields}")
  file(MAKE_DIRECTORY ${debugTree}/usr/share/doc)
  file(CREATE_LINK ${package} ${debugTree}/usr/share/doc/${package}-dbgsym SYMBOLIC)
  tandrilMd5sums(${debugTree})
  tandrilPack(${debugTree} ${CPACK_PACKAGE_DIRECTORY}/${package}-dbgsym_${Version}_${Architecture}.deb)
endfunction()

# dpkg-gencontrol's count: regular files and links by their size in KiB rounded up, anything
# else 1 KiB, the tree's own folder too.
function(tandrilInstalledSize tree)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true ${tree}/*)
  set(size 1)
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

# Installed-Size, Debian's modes, and the package.
function(tandrilPack tree deb)
  tandrilInstalledSize(${tree})
  # Folders and programs 0755, other files 0644, whatever the umask took away or left.
  execute_process(COMMAND chmod -R u+rw,go=u,go-w ${tree} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${tree} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD ${deb} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(REMOVE_RECURSE ${tree})
endfunction()

if(CPACK_TANDRIL_DBGSYM AND NOT IS_DIRECTORY "${CPACK_PACKAGE_DIRECTORY}")
  message(FATAL_ERROR "no CPACK_PACKAGE_DIRECTORY for the -dbgsym packages")
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND dpkg-deb --field ${package} Package
    OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree} ${tree}-dbgsym)
  execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  if(name IN_LIST CPACK_TANDRIL_MULTIARCH_SAME)
    tandrilAddMultiArch(${tree})
  endif()
  tandrilDropLdconfigScripts(${tree})
  if(CPACK_TANDRIL_DBGSYM)
    tandrilSplitDebug(${tree} ${tree}-dbgsym ids)
    if(ids)
      tandrilMd5sums(${tree})
      tandrilDbgsym(${tree} ${tree}-dbgsym ${name} "${ids}")
    endif()
  endif()
  tandrilPack(${tree} ${package})
endforeach()
