# The installed tree: self-contained under one prefix (by default
# /opt/cnccommsuite), laid out as the build tree is, so that the programs
# find their libraries (run path $ORIGIN), language modules, definitions and
# templates the same way:
#   bin/        programs, libbrevix and libhalvern, language modules
#   Config/     CNC definitions          Templates/  new-file templates
#   include/    the libraries' headers   lib/pkgconfig/  brevix.pc, halvern.pc
#   share/      desktop entries, icons, MIME types, man pages, completion
# With SUITE_SYSTEM_INTEGRATION (the Debian package) the desktop files, man
# pages and completion are also placed where the system looks for them, and
# the programs are linked from /usr/bin.

# Installing and packaging take the tree as built ("cmake --build" first),
# so that packaging never starts a build of its own.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/cnccommsuite CACHE PATH "Where the suite is installed" FORCE)
endif()
option(SUITE_SYSTEM_INTEGRATION
       "Install desktop entries, MIME types, man pages, completion and /usr/bin links under /usr too" OFF)

# Without SUITE_GUI there are no windows: the libraries, lanvoy-cli and cncsim.
set(SUITE_PROGRAMS lanvoy-cli cncsim)
if(SUITE_SERVICE)
  list(APPEND SUITE_PROGRAMS lanvoyd)
endif()
if(SUITE_GUI)
  list(PREPEND SUITE_PROGRAMS lanvoy sorlet)
endif()
install(TARGETS ${SUITE_PROGRAMS} brevix halvern
        RUNTIME DESTINATION bin
        LIBRARY DESTINATION bin
        ARCHIVE DESTINATION lib) # the import libraries of the Windows DLLs
if(SUITE_GUI)
  install(TARGETS Lanvoy_res0 Lanvoy_res1 Sorlet_res0 Sorlet_res1 LIBRARY DESTINATION bin)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/Config/ DESTINATION Config)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/Templates/ DESTINATION Templates)

file(GLOB SUITE_BREVIX_HEADERS ${PROJECT_SOURCE_DIR}/comm/*/include/brevix/*.h)
install(FILES ${SUITE_BREVIX_HEADERS} DESTINATION include/brevix)
install(FILES ${PROJECT_SOURCE_DIR}/halvern/include/halvern/halvern.h DESTINATION include/halvern)
foreach(pc brevix halvern)
  configure_file(${PROJECT_SOURCE_DIR}/resources/pkgconfig/${pc}.pc.in
                 ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc DESTINATION lib/pkgconfig)
endforeach()

# The Debian package always installs under /opt/cnccommsuite.
set(SUITE_PACKAGE_PREFIX /opt/cnccommsuite)

# Desktop entries name the programs by their installed path.
if(SUITE_SYSTEM_INTEGRATION)
  set(BINDIR ${SUITE_PACKAGE_PREFIX}/bin)
else()
  set(BINDIR ${CMAKE_INSTALL_PREFIX}/bin)
endif()
foreach(program lanvoy sorlet)
  configure_file(${PROJECT_SOURCE_DIR}/resources/desktop/${program}.desktop
                 ${CMAKE_BINARY_DIR}/desktop/${program}.desktop @ONLY)
endforeach()
set(SUITE_SHARE_DIRS share)
if(SUITE_SYSTEM_INTEGRATION)
  list(APPEND SUITE_SHARE_DIRS /usr/share)
endif()
if(WIN32)
  # The ZIP of the Windows binaries: no desktop entries, manual pages or
  # completion there, a short README instead.
  set(SUITE_SHARE_DIRS)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt DESTINATION .)
endif()
foreach(share IN LISTS SUITE_SHARE_DIRS)
  install(FILES ${CMAKE_BINARY_DIR}/desktop/lanvoy.desktop ${CMAKE_BINARY_DIR}/desktop/sorlet.desktop
          DESTINATION ${share}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/lanvoy.svg
                ${PROJECT_SOURCE_DIR}/resources/desktop/sorlet.svg
          DESTINATION ${share}/icons/hicolor/scalable/apps)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/cnccommsuite-mime.xml
          DESTINATION ${share}/mime/packages)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/man/lanvoy.1
                ${PROJECT_SOURCE_DIR}/resources/man/sorlet.1
                ${PROJECT_SOURCE_DIR}/resources/man/lanvoy-cli.1
                ${PROJECT_SOURCE_DIR}/resources/man/cncsim.1
          DESTINATION ${share}/man/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/completion/lanvoy-cli.bash
          DESTINATION ${share}/bash-completion/completions RENAME lanvoy-cli)
endforeach()
# The service: its settings under /etc, a systemd unit (disabled until the
# administrator enables it), its user and data folder made by the package.
if(SUITE_SERVICE)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/service/lanvoyd.service.in
                 ${CMAKE_BINARY_DIR}/service/lanvoyd.service @ONLY)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/service/lanvoyd.conf
                ${CMAKE_BINARY_DIR}/service/lanvoyd.service
          DESTINATION share/lanvoyd)
  # The shop page lanvoyd serves: share/lanvoyd/web beside bin/, where it
  # looks first. The build tree holds the same place as a link to the
  # sources, so that a page changed there is served without a build.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/service/web/ DESTINATION share/lanvoyd/web)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/share/lanvoyd)
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/service/web ${CMAKE_BINARY_DIR}/share/lanvoyd/web
       SYMBOLIC)
  if(SUITE_SYSTEM_INTEGRATION)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/service/lanvoyd.conf DESTINATION /etc/lanvoyd)
    install(FILES ${CMAKE_BINARY_DIR}/service/lanvoyd.service DESTINATION /lib/systemd/system)
  endif()
endif()
if(SUITE_SYSTEM_INTEGRATION)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/usr-bin)
  foreach(program IN LISTS SUITE_PROGRAMS)
    file(CREATE_LINK ${SUITE_PACKAGE_PREFIX}/bin/${program} ${CMAKE_BINARY_DIR}/usr-bin/${program}
         SYMBOLIC)
  endforeach()
  install(DIRECTORY ${CMAKE_BINARY_DIR}/usr-bin/ DESTINATION /usr/bin)
endif()

# The Debian package: cpack -G DEB in the build tree (./scripts/package).
set(CPACK_PACKAGE_NAME cnccommsuite)
set(CPACK_PACKAGE_VENDOR "CncCommSuite")
set(CPACK_PACKAGE_CONTACT "CncCommSuite maintainers <maintainers@cnccommsuite.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "CNC communication suite: project manager, part-program editor with DNC, tools")
set(CPACK_PACKAGE_DESCRIPTION
    "Lanvoy sends and receives the files of CNC machine controllers by project; Sorlet edits\n part programs and streams them to a running machine (DNC); lanvoy-cli does the same jobs\n from a shell, and cncsim simulates a CNC. Serial lines, UDP and TCP.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${SUITE_PACKAGE_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libstdc++6, libqt6core6 (>= 6.2), libqt6gui6 (>= 6.2), libqt6widgets6 (>= 6.2), libqt6network6 (>= 6.2), libqt6printsupport6 (>= 6.2), libx11-6, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei")
if(SUITE_SERVICE)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS
         ", libsqlite3-0, libcpp-httplib0.11, libssl3, libsystemd0, adduser")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${PROJECT_SOURCE_DIR}/packaging/service/postinst ${PROJECT_SOURCE_DIR}/packaging/service/prerm
      ${PROJECT_SOURCE_DIR}/packaging/service/postrm)
  if(SUITE_SYSTEM_INTEGRATION) # the settings under /etc are the package's then
    list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/service/conffiles)
  endif()
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
if(WIN32)
  # cpack -G ZIP in the Windows build tree: one folder holding the tree above.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
  set(CPACK_PACKAGE_FILE_NAME cnccommsuite-${PROJECT_VERSION}-windows-x64)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_WARN_ON_ABSOLUTE_INSTALL_DESTINATION OFF)
include(CPack)
