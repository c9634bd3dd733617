# The Windows installer and the portable ZIP, made by CPack:
#
#   cmake --build build/windows --target package
#     build/windows/pellora-<version>-setup.exe     NSIS installer (makensis)
#     build/windows/pellora-<version>-portable.zip  the same files, unpacked
#
# Installed under the chosen folder (default C:\Program Files\Pellora):
#   bin\pellora.exe                       the program
#   bin\pellora-demo-service.exe          the demo lookup service
#   bin\pellora-demo.exe                  service + program together
#   share\pellora\demo-accounts.tsv       the demo service's accounts
#   LICENSE.txt                           Pellora's licence (MIT)
#   THIRD-PARTY-NOTICES.txt, Apache-2.0.txt   the notices of what the
#                                         programs carry (OpenCC's and ICU's
#                                         data, the GCC runtime, winpthreads)
#   Uninstall.exe                         the uninstaller
# with the Start-menu entries "Pellora" and "Pellora (demo lookup service)"
# and an entry in the system's list of installed programs.
install(TARGETS pellora-demo
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${PELLORA_INSTALL_COMPONENT})

# The licence and the notices, with Windows line ends, in the installation's
# folder; the installer shows the licence on a page of its own.
set(PELLORA_WINDOWS_NOTICES
    ${PROJECT_SOURCE_DIR}/LICENSE
    ${CMAKE_CURRENT_SOURCE_DIR}/notices/THIRD-PARTY-NOTICES.txt
    ${CMAKE_CURRENT_SOURCE_DIR}/notices/Apache-2.0.txt)
foreach(notice IN LISTS PELLORA_WINDOWS_NOTICES)
  get_filename_component(name ${notice} NAME_WLE)
  file(READ ${notice} text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/notices/${name}.txt "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${notice})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/notices/${name}.txt
          DESTINATION . COMPONENT ${PELLORA_INSTALL_COMPONENT})
endforeach()
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_BINARY_DIR}/notices/LICENSE.txt)

set(CPACK_GENERATOR "NSIS;ZIP")
set(CPACK_PACKAGE_NAME Pellora)
set(CPACK_PACKAGE_VENDOR Pellora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Pellora)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Pellora)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};${PELLORA_INSTALL_COMPONENT};/")
# Start-menu entries: <program in bin> ; <entry's name>.
set(CPACK_PACKAGE_EXECUTABLES
    "pellora;Pellora" "pellora-demo;Pellora (demo lookup service)")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY bin)
set(CPACK_NSIS_DISPLAY_NAME "Pellora ${PROJECT_VERSION}")
set(CPACK_NSIS_PACKAGE_NAME Pellora)  # also the Start-menu folder
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\pellora.exe")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/app/win32/pellora.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/app/win32/pellora.ico)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# A 64-bit installer for the 64-bit programs: it runs where they do (wine64
# without its 32-bit half included) and writes the 64-bit registry view.
set(CPACK_NSIS_DEFINES "  Target amd64-unicode")
# One file name per generator (CPack reads this file once per generator).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack-windows.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "
if(CPACK_GENERATOR STREQUAL \"NSIS\")
  set(CPACK_PACKAGE_FILE_NAME \"pellora-${PROJECT_VERSION}-setup\")
else()
  set(CPACK_PACKAGE_FILE_NAME \"pellora-${PROJECT_VERSION}-portable\")
endif()
")

include(CPack)
