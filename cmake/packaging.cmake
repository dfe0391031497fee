# The Linux package (scripts/package): velmora and velmora-cli in /usr/lib/velmora, a launcher of
# each in /usr/bin that gives it the user's own program folder, a desktop entry and an icon. CPack
# writes velmora_<version>_amd64.deb; its dependencies come from the programs' libraries
# (dpkg-shlibdeps).
set(launchers "")
foreach(program velmora velmora-cli)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION lib/velmora)
        set(PROGRAM ${program})
        configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/launcher.in
                       ${CMAKE_CURRENT_BINARY_DIR}/launchers/${program} @ONLY)
        install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/launchers/${program} DESTINATION bin)
    endif()
endforeach()
if(TARGET velmora)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/velmora.desktop DESTINATION share/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/velmora.svg
            DESTINATION share/icons/hicolor/scalable/apps)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_CONTACT "Velmora Client developers <dev@velmora.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velmora Client: follows live baccarat tables and plays automatically")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The debug information stays in the build.
set(CPACK_STRIP_FILES ON)
# The password is kept by the desktop's secret service (through QtKeychain).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, fonts-wqy-microhei")
include(CPack)
