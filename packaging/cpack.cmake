# The two packages: a Debian package of the installed program (components
# runtime and desktop, under /usr) and a portable folder as a .tar.gz (.zip
# on Windows; component portable: the commands, README, licence and
# changelog in one folder, where the program keeps its files beside itself).
#   cpack -G DEB    cpack -G TGZ

set(CPACK_PACKAGE_NAME cityinfo)
set(CPACK_PACKAGE_VENDOR "cityinfo developers")
set(CPACK_PACKAGE_CONTACT "${CITYINFO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "map of a city's facilities with their records")
# The extended description, in lines of at most 80 characters as Debian wants.
set(CPACK_PACKAGE_DESCRIPTION [=[
The clerk drags a category icon (hotels, factories, districts, schools,
hospitals, banks, post offices, housing, mines, malls) from a palette onto the
satellite map of the city, and the item and its record are kept in an SQLite
database. Each category has a record window, a finder makes a building blink,
a distance window measures with the map scale, and a snapshot of the map can
be zoomed or printed. The user interface is in Chinese.]=])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Each generator packs its own components into one package.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackGenerators.cmake.in
  ${PROJECT_BINARY_DIR}/CPackGenerators.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackGenerators.cmake)

# Debian: what the shared-library analysis finds, plus what it cannot see:
# the Qt SQL drivers (plugins), the Qt translations, the CJK faces of the
# Chinese interface, the desktop's open action, mdbtools' library for the
# Access-format reader, and Qt's TIFF reader for a map picture of the
# clerk's own; Leaflet and its marker-cluster plug-in, copied into a
# published web map (GDAL and PROJ come through the libraries' own).
set(CPACK_DEBIAN_PACKAGE_NAME cityinfo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6sql6-sqlite, libqt6sql6-psql, fonts-arphic-uming, fonts-wqy-microhei, qt6-translations-l10n, qt6-image-formats-plugins, libmdb3, xdg-utils, libjs-leaflet, libjs-leaflet.markercluster")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
