# SPDX-License-Identifier: MIT
# Run by cpack once it has written the packages (CPACK_POST_BUILD_SCRIPTS), for what CPack does
# not do: the packages named in CPACK_TANDRIL_MULTIARCH_SAME get "Multi-Arch: same", for which
# CPack has no variable, and each -dbgsym package gets an md5sums file of its own paths (CPack's
# names its staging folder) and its package's documentation as a link, as Debian's have. Each is
# unpacked and packed again by dpkg-deb, which keeps the bytes reproducible: its times are
# SOURCE_DATE_EPOCH, which cpack has set, and it sorts the files.

function(tandrilAddMultiArch tree)
  file(READ ${tree}/DEBIAN/control control)
  string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*\n)" "\\1\\2Multi-Arch: same\n" control
    "${control}")
  if(NOT control MATCHES "\nMulti-Arch: same\n")
    message(FATAL_ERROR "${tree}: no Architecture field to add Multi-Arch after")
  endif()
  file(WRITE ${tree}/DEBIAN/control "${control}")
endfunction()

# The copyright and changelog are those of the package the symbols belong to, which it depends
# on; the debug files are data, not programs.
function(tandrilFinishDbgsym tree package)
  set(directories ${tree}/usr/share ${tree}/usr/share/doc)
  file(MAKE_DIRECTORY ${directories})
  file(CREATE_LINK ${package} ${tree}/usr/share/doc/${package}-dbgsym SYMBOLIC)
  file(GLOB_RECURSE debugFiles ${tree}/usr/lib/debug/*.debug)
  file(CHMOD ${directories} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(CHMOD ${debugFiles} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  set(sums "")
  foreach(path IN LISTS debugFiles)
    file(MD5 ${path} sum)
    file(RELATIVE_PATH path ${tree} ${path})
    string(APPEND sums "${sum}  ${path}\n")
  endforeach()
  file(WRITE ${tree}/DEBIAN/md5sums "${sums}")
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND dpkg-deb --field ${package} Package
    OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT name IN_LIST CPACK_TANDRIL_MULTIARCH_SAME AND NOT name MATCHES "-dbgsym$")
    continue()
  endif()
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  # The modes as packed, whatever the builder's umask.
  execute_process(COMMAND sh -c "umask 022 && exec dpkg-deb --raw-extract \"$1\" \"$2\"" sh
      ${package} ${tree}
    COMMAND_ERROR_IS_FATAL ANY)
  if(name IN_LIST CPACK_TANDRIL_MULTIARCH_SAME)
    tandrilAddMultiArch(${tree})
  endif()
  if(name MATCHES "^(.+)-dbgsym$")
    tandrilFinishDbgsym(${tree} ${CMAKE_MATCH_1})
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${tree} ${package}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
