# Run by cpack after it made the portable folder's .tar.gz: the archive is
# made again from its own contents with every file time the release's
# (SOURCE_DATE_EPOCH), the entries sorted, owner root and no time in the
# gzip header, so that two builds of one commit pack the same bytes. cpack
# itself stamps the build's times.
find_program(_tar tar)
find_program(_gzip gzip)
if(NOT _tar OR NOT _gzip)
  message(STATUS "no GNU tar and gzip: ${CPACK_PACKAGE_FILES} keeps the build's file times")
  return()
endif()
foreach(_archive IN LISTS CPACK_PACKAGE_FILES)
  if(NOT _archive MATCHES "\\.tar\\.gz$")
    continue()
  endif()
  set(_unpacked "${_archive}.contents")
  file(REMOVE_RECURSE "${_unpacked}")
  file(MAKE_DIRECTORY "${_unpacked}")
  execute_process(COMMAND ${_tar} -xzf "${_archive}" -C "${_unpacked}" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${_archive}")
  endif()
  file(GLOB _top RELATIVE "${_unpacked}" "${_unpacked}/*")
  execute_process(
    COMMAND ${_tar} --sort=name "--mtime=@${CPACK_CITYINFO_SOURCE_DATE_EPOCH}" --owner=0 --group=0
            --numeric-owner --format=gnu -cf - -C "${_unpacked}" ${_top}
    COMMAND ${_gzip} -9n
    OUTPUT_FILE "${_archive}.new"
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cannot pack ${_archive} again")
  endif()
  file(RENAME "${_archive}.new" "${_archive}")
  file(REMOVE_RECURSE "${_unpacked}")
endforeach()
