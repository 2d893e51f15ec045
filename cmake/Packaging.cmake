# The Debian packages, made by CPack from the release tree:
#   marlgate         the host, mgutil, manual pages, configuration in /etc,
#                    the systemd unit and the logrotate snippet
#   marlgate-window  the monitor window, only where this tree builds one, so
#                    a headless node never pulls in Qt
# `cpack -G DEB` in the build tree writes marlgate_VERSION_ARCH.deb.
set(pkg_debian ${CMAKE_SOURCE_DIR}/dist/debian)
set(pkg_gen ${CMAKE_BINARY_DIR}/debian)
file(MAKE_DIRECTORY ${pkg_gen})

if(TARGET mg_window)
  # The window build of the host links Qt: the headless package gets the
  # same entry point built without it, and the window package the other.
  add_executable(marlgate_headless ${CMAKE_SOURCE_DIR}/app/marlgate_main.cpp)
  target_link_libraries(marlgate_headless PRIVATE mg_app)
  # Its own file name: an output named marlgate would take over the
  # build's "marlgate" target name from the window build. The stripped copy
  # is what the package installs as marlgate.
  set_target_properties(marlgate_headless PROPERTIES OUTPUT_NAME marlgate-headless
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/headless)
  add_custom_command(TARGET marlgate_headless POST_BUILD
    COMMAND ${CMAKE_STRIP} -o ${CMAKE_BINARY_DIR}/headless/marlgate $<TARGET_FILE:marlgate_headless>
    BYPRODUCTS ${CMAKE_BINARY_DIR}/headless/marlgate VERBATIM)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/headless/marlgate DESTINATION sbin COMPONENT host)
  install(TARGETS marlgate RUNTIME DESTINATION lib/marlgate-window COMPONENT window)
  install(FILES ${pkg_debian}/marlgate-window DESTINATION bin COMPONENT window
    PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
else()
  install(TARGETS marlgate RUNTIME DESTINATION sbin COMPONENT host)
endif()
install(TARGETS mgutil RUNTIME DESTINATION bin COMPONENT host)

if(DEFINED MG_MAN_DIR)
  install(FILES ${MG_MAN_DIR}/marlgate.8.gz ${MG_MAN_DIR}/mgutil.8.gz DESTINATION share/man/man8
    COMPONENT host)
  install(FILES ${MG_MAN_DIR}/marlgate.cfg.5.gz DESTINATION share/man/man5 COMPONENT host)
endif()

# The sample users come commented out: a package must not ship a login
# whose password everyone can read.
add_custom_command(OUTPUT ${pkg_gen}/users.cfg
  COMMAND sh -ec "sed -e 's/^link /$<SEMICOLON> link /' '${CMAKE_SOURCE_DIR}/dist/users.cfg' > '${pkg_gen}/users.cfg'"
  DEPENDS ${CMAKE_SOURCE_DIR}/dist/users.cfg VERBATIM)
add_custom_target(pkg_users ALL DEPENDS ${pkg_gen}/users.cfg)
install(FILES ${CMAKE_SOURCE_DIR}/dist/marlgate.cfg ${CMAKE_SOURCE_DIR}/dist/areas.cfg
  DESTINATION /etc/marlgate COMPONENT host)
# Never readable by all, not even before postinst gives it to the service.
install(FILES ${pkg_gen}/users.cfg DESTINATION /etc/marlgate COMPONENT host
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
install(FILES ${pkg_debian}/logrotate DESTINATION /etc/logrotate.d RENAME marlgate COMPONENT host)
install(FILES ${CMAKE_SOURCE_DIR}/dist/marlgate.service DESTINATION /lib/systemd/system
  COMPONENT host)

# Debian wants the changelog compressed and dated, the same on every build.
string(TIMESTAMP pkg_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(READ ${pkg_debian}/changelog pkg_changelog)
string(REPLACE "@VERSION@" "${PROJECT_VERSION}" pkg_changelog "${pkg_changelog}")
string(REPLACE "@DATE@" "${pkg_date}" pkg_changelog "${pkg_changelog}")
file(WRITE ${pkg_gen}/changelog "${pkg_changelog}")
add_custom_command(OUTPUT ${pkg_gen}/changelog.gz
  COMMAND sh -ec "gzip -9n -c '${pkg_gen}/changelog' > '${pkg_gen}/changelog.gz'"
  DEPENDS ${pkg_debian}/changelog VERBATIM)
add_custom_target(pkg_changelog ALL DEPENDS ${pkg_gen}/changelog.gz)
foreach(component host window)
  set(name marlgate)
  if(component STREQUAL "window")
    if(NOT TARGET mg_window)
      continue()
    endif()
    set(name marlgate-window)
  endif()
  install(FILES ${pkg_debian}/copyright ${pkg_gen}/changelog.gz DESTINATION share/doc/${name}
    COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME marlgate)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "NNTP, SMTP and POP3 gateway server for a FidoNet node")
set(CPACK_PACKAGE_VENDOR "Marlgate developers")
set(CPACK_PACKAGE_CONTACT "Marlgate developers <marlgate@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL host)
if(TARGET mg_window)
  list(APPEND CPACK_COMPONENTS_ALL window)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

set(CPACK_DEBIAN_HOST_PACKAGE_NAME marlgate)
set(CPACK_DEBIAN_HOST_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_HOST_PACKAGE_RECOMMENDS "logrotate")
set(CPACK_DEBIAN_HOST_PACKAGE_SUGGESTS "crashmail")
set(CPACK_DEBIAN_HOST_PACKAGE_CONTROL_EXTRA
  ${pkg_debian}/conffiles ${pkg_debian}/postinst ${pkg_debian}/prerm ${pkg_debian}/postrm)
set(CPACK_COMPONENT_HOST_DESCRIPTION
  "Marlgate runs beside the tosser of a FidoNet (FTN) node and lets its users\n\
read and post echomail with any newsreader (NNTP), send netmail from any\n\
mail client (SMTP) and collect their netmail (POP3), with TLS. It reads the\n\
tosser's Squish, JAM and *.MSG bases and area list directly and hands what\n\
it writes to the tosser as packets.")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME marlgate-window)
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "marlgate (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_WINDOW_PACKAGE_DESCRIPTION_SUMMARY "monitor window for the Marlgate FidoNet gateway")
set(CPACK_COMPONENT_WINDOW_DESCRIPTION
  "The Qt window of Marlgate's window mode: the three gateway servers in one\n\
process with their connections and counters on screen.")

include(CPack)
