# The portable folder as a .tar.gz (.zip on Windows): component portable,
# the commands, README, licence and changelog in one folder, where the
# program keeps its files beside itself.
#   cpack -G TGZ
# The Debian package is built from the source package in debian/
# (dpkg-buildpackage -b), on the Debian release it is for.

set(CPACK_PACKAGE_NAME cityinfo)
set(CPACK_PACKAGE_VENDOR "cityinfo developers")
set(CPACK_PACKAGE_CONTACT "${CITYINFO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "map of a city's facilities with their records")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL portable)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_FILE_NAME "cityinfo-${PROJECT_VERSION}-portable-${CMAKE_SYSTEM_PROCESSOR}")

# The archive's file times are the release's, as the build's are.
if(NOT WIN32)
  set(CPACK_CITYINFO_SOURCE_DATE_EPOCH "${CITYINFO_SOURCE_DATE_EPOCH}")
  set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/reproducible-archive.cmake")
endif()

include(CPack)
