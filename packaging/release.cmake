# The release is described once, by the top entry of CHANGELOG (a Debian
# changelog, installed as the package's changelog and read by debian/ as
# debian/changelog): its version must be the project's, and its maintainer
# and date become the package's contact, the release date of the metainfo
# and the manual pages, and the build's SOURCE_DATE_EPOCH.
function(cityinfo_read_release)
  file(STRINGS "${PROJECT_SOURCE_DIR}/CHANGELOG" _changelog)
  list(GET _changelog 0 _head)
  if(NOT _head MATCHES "^cityinfo \\(([^)]+)\\) ([^;]+);")
    message(FATAL_ERROR "CHANGELOG: the first line is no Debian changelog heading: ${_head}")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "CHANGELOG: the newest entry is ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}")
  endif()
  # UNRELEASED while the entry is being written; scripts/release refuses it.
  set(CITYINFO_DISTRIBUTION "${CMAKE_MATCH_2}")

  # The newest entry's trailer: " -- NAME <MAIL>  Day, DD Mon YYYY HH:MM:SS +ZZZZ".
  foreach(_line IN LISTS _changelog)
    if(_line MATCHES "^ -- ")
      set(_trailer "${_line}")
      break()
    endif()
  endforeach()
  if(NOT _trailer MATCHES "^ -- (.+ <[^>]+>)  (.+)$")
    message(FATAL_ERROR "CHANGELOG: the newest entry has no ' -- name <mail>  date' line: ${_trailer}")
  endif()
  set(CITYINFO_MAINTAINER "${CMAKE_MATCH_1}")
  set(_date "${CMAKE_MATCH_2}")
  if(NOT _date MATCHES
     "^[A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9])([0-9][0-9])$")
    message(FATAL_ERROR "CHANGELOG: the newest entry's date is not as RFC 5322 writes it: ${_date}")
  endif()
  set(_day ${CMAKE_MATCH_1})
  set(_month_name ${CMAKE_MATCH_2})
  set(_year ${CMAKE_MATCH_3})
  set(_hour ${CMAKE_MATCH_4})
  set(_minute ${CMAKE_MATCH_5})
  set(_second ${CMAKE_MATCH_6})
  set(_sign ${CMAKE_MATCH_7})
  set(_zone_hours ${CMAKE_MATCH_8})
  set(_zone_minutes ${CMAKE_MATCH_9})
  set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND _months "${_month_name}" _month)
  if(_month LESS 0)
    message(FATAL_ERROR "CHANGELOG: no month ${_month_name} in: ${_trailer}")
  endif()
  math(EXPR _month "${_month} + 1")
  math(EXPR _day "${_day}") # no leading zero
  if(_day LESS 10)
    set(_dd "0${_day}")
  else()
    set(_dd "${_day}")
  endif()
  if(_month LESS 10)
    set(_mm "0${_month}")
  else()
    set(_mm "${_month}")
  endif()
  set(CITYINFO_RELEASE_DATE "${_year}-${_mm}-${_dd}")

  # The release's time in seconds since 1970: the days from the civil date
  # (Howard Hinnant's days_from_civil), the clock and the zone. A build stamps
  # it where it must stamp a time (the resource compiler's file times), so
  # that two builds of one commit come out the same. A SOURCE_DATE_EPOCH in
  # the environment wins (dpkg-buildpackage sets it from the same changelog).
  if(_month GREATER 2)
    set(_y ${_year})
    math(EXPR _mp "${_month} - 3")
  else()
    math(EXPR _y "${_year} - 1")
    math(EXPR _mp "${_month} + 9")
  endif()
  math(EXPR _era "${_y} / 400")
  math(EXPR _yoe "${_y} - ${_era} * 400")
  math(EXPR _doy "(153 * ${_mp} + 2) / 5 + ${_day} - 1")
  math(EXPR _days "${_era} * 146097 + ${_yoe} * 365 + ${_yoe} / 4 - ${_yoe} / 100 + ${_doy} - 719468")
  math(EXPR CITYINFO_CHANGELOG_EPOCH
    "${_days} * 86400 + ${_hour} * 3600 + ${_minute} * 60 + ${_second} - (${_sign}1) * (${_zone_hours} * 3600 + ${_zone_minutes} * 60)")
  if("$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    set(CITYINFO_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  else()
    set(CITYINFO_SOURCE_DATE_EPOCH "${CITYINFO_CHANGELOG_EPOCH}")
  endif()
  foreach(_name CITYINFO_DISTRIBUTION CITYINFO_MAINTAINER CITYINFO_RELEASE_DATE CITYINFO_CHANGELOG_EPOCH
                CITYINFO_SOURCE_DATE_EPOCH)
    set(${_name} "${${_name}}" PARENT_SCOPE)
  endforeach()
endfunction()
cityinfo_read_release()
