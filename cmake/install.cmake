# What `cmake --install` puts under the prefix besides the program (whose
# rules sit with it): the libraries with their public headers, the CMake
# package (find_package(corvale) and the targets corvale::corvale and
# corvale::<part>), a pkg-config file, the manual page, the licence and the
# README.
include(CMakePackageConfigHelpers)

set(CORVALE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/corvale)
foreach(target IN LISTS CORVALE_LIBRARIES)
  string(REPLACE "corvale_" "" part ${target})
  if(NOT target STREQUAL "corvale_library")
    set_target_properties(${target} PROPERTIES EXPORT_NAME ${part})
  endif()
  # Shared libraries find each other beside themselves, wherever the prefix
  # is moved to; a packager who wants no run path sets CMAKE_INSTALL_RPATH.
  if(NOT DEFINED CMAKE_INSTALL_RPATH)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
endforeach()
install(TARGETS ${CORVALE_LIBRARIES} EXPORT corvaleTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The public headers are exactly those directly in src/corvale, src/bigint and
# src/json, under the one corvale/ prefix they are included by; the folders
# below them are internal and stay out.
file(GLOB CORVALE_PUBLIC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/corvale/*.hpp)
install(FILES ${CORVALE_PUBLIC_HEADERS} ${CORVALE_BUILD_INCLUDE}/corvale/version.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/corvale)
foreach(part bigint json)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${part}/*.hpp)
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/corvale/${part})
endforeach()

install(EXPORT corvaleTargets NAMESPACE corvale:: DESTINATION ${CORVALE_CMAKE_DIR})
if(BUILD_SHARED_LIBS)
  set(CORVALE_NEEDS_GMP FALSE)
else()
  set(CORVALE_NEEDS_GMP TRUE)
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/corvaleConfig.cmake.in
  ${PROJECT_BINARY_DIR}/corvaleConfig.cmake INSTALL_DESTINATION ${CORVALE_CMAKE_DIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/corvaleConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/corvaleConfig.cmake ${PROJECT_BINARY_DIR}/corvaleConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/FindGMP.cmake
  DESTINATION ${CORVALE_CMAKE_DIR})

# The pkg-config file names its prefix from where it lies, so an install under
# DESTDIR or another --prefix than the configured one still points at itself.
set(CORVALE_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(CORVALE_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
  set(CORVALE_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
else()
  file(RELATIVE_PATH up /prefix/${CORVALE_PC_DIR} /prefix)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(CORVALE_PC_INCLUDEDIR "\${pcfiledir}/${up}/${CMAKE_INSTALL_INCLUDEDIR}")
  set(CORVALE_PC_LIBDIR "\${pcfiledir}/${up}/${CMAKE_INSTALL_LIBDIR}")
endif()
# A static library needs GMP on every link line; a shared one only its own.
if(BUILD_SHARED_LIBS)
  set(CORVALE_PC_REQUIRES "Requires.private: gmp")
else()
  set(CORVALE_PC_REQUIRES "Requires: gmp")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/corvale.pc.in ${PROJECT_BINARY_DIR}/corvale.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/corvale.pc DESTINATION ${CORVALE_PC_DIR})

install(FILES docs/corvale.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES LICENSE README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
