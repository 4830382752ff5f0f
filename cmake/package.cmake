# The library as a package: the tandril::tandril target for find_package, and tandril.pc for
# pkg-config, both carrying the header's directory, the OpenCL link and CL_TARGET_OPENCL_VERSION.
include(CMakePackageConfigHelpers)

set(TANDRIL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tandril)

install(TARGETS tandril EXPORT tandrilTargets)
install(FILES wrapper/tandril.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT tandrilTargets NAMESPACE tandril:: DESTINATION ${TANDRIL_CMAKE_DIR})

configure_package_config_file(cmake/tandrilConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/tandrilConfig.cmake
  INSTALL_DESTINATION ${TANDRIL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/tandrilConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/tandrilConfig.cmake
  ${PROJECT_BINARY_DIR}/package/tandrilConfigVersion.cmake
  DESTINATION ${TANDRIL_CMAKE_DIR})

# tandril.pc finds its prefix from where it lies, so the installed tree can be moved.
file(RELATIVE_PATH TANDRIL_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" TANDRIL_PC_PREFIX "\${pcfiledir}/${TANDRIL_PC_PREFIX}")
configure_file(cmake/tandril.pc.in ${PROJECT_BINARY_DIR}/package/tandril.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/tandril.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
