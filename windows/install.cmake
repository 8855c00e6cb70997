# Install rules and packages of the Windows build: the remote with exactly
# the DLLs and Qt plugins it loads, in one folder that runs from anywhere;
# CPack makes a zip of it and an NSIS installer.
if(CMAKE_VERSION VERSION_LESS 3.21)
    message(FATAL_ERROR "The Windows packages need CMake 3.21 or later")
endif()

# The plugins Qt loads on Windows: the platform integration and the style it
# picks there, beside the programs where Qt looks for them.
install(IMPORTED_RUNTIME_ARTIFACTS ${QT}::QWindowsIntegrationPlugin
        RUNTIME_DEPENDENCY_SET zonedial_dlls LIBRARY DESTINATION platforms)
install(IMPORTED_RUNTIME_ARTIFACTS ${QT}::QWindowsVistaStylePlugin
        RUNTIME_DEPENDENCY_SET zonedial_dlls LIBRARY DESTINATION styles)

# The DLLs the programs load: Qt's, as the targets they link name them, and
# MinGW's runtime, which the cross compiler keeps; Windows' own are not
# shipped. (The plugins load no Qt DLL the programs do not.) The runtime is
# found by reading the imports with MinGW's objdump, which gives DLL names in
# lower case: Qt's would not be found under them on this file system.
install(FILES $<TARGET_RUNTIME_DLLS:zonedial> DESTINATION .)
set(runtime_dll_dirs)
foreach(runtime_dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime_dll}
                    OUTPUT_VARIABLE runtime_dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(runtime_dll_dir "${runtime_dll_path}" DIRECTORY)
    list(APPEND runtime_dll_dirs ${runtime_dll_dir})
endforeach()
install(CODE "set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
              set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
              set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND \"${CMAKE_OBJDUMP}\")")
install(RUNTIME_DEPENDENCY_SET zonedial_dlls DESTINATION .
        PRE_INCLUDE_REGEXES "^libstdc\\+\\+-6\\.dll$" "^libgcc_s_seh-1\\.dll$"
                            "^libwinpthread-1\\.dll$"
        PRE_EXCLUDE_REGEXES ".*"
        DIRECTORIES ${runtime_dll_dirs})
# MinGW's runtime DLLs come with their debugging sections; a stripped install
# (as CPack makes) strips them too.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
                  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
                      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${dll}\")
                  endforeach()
              endif()")

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/windows/staged-times.cmake)
set(CPACK_PACKAGE_INSTALL_DIRECTORY zonedial)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY zonedial)
set(CPACK_NSIS_PACKAGE_NAME zonedial)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/resources/zonedial.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/resources/zonedial.ico)
# The installer's own script (windows/nsis/NSIS.template.in), which CPack
# finds on the module path: an install for all users or for the current user
# alone, upgrades in place, and a running remote closed first.
list(APPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/windows/nsis)
set(CPACK_ZONEDIAL_NSIS_LIST_SCRIPT ${PROJECT_SOURCE_DIR}/windows/nsis/list-files.cmake)
# What signs the remote, the uninstaller and the installer when a
# certificate is given (ZONEDIAL_SIGN_PKCS12 and ZONEDIAL_SIGN_PASSWORD).
set(CPACK_ZONEDIAL_SIGN_SCRIPT ${PROJECT_SOURCE_DIR}/windows/sign.sh)
# A 64-bit installer for a 64-bit program: the 32-bit stub NSIS uses by
# default also needs Windows' 32-bit layer. The script puts these lines at
# its top; CPack's way to pass makensis options (-X) splits them at the space.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")

# The licence texts and notices of everything the packages ship, in a folder
# of their own beside the remote (windows/qt-notices.sh makes it). Without
# them the packages may not be passed on.
set(ZONEDIAL_NOTICES_DIR "" CACHE PATH "The licences and notices the Windows packages carry")
if(ZONEDIAL_NOTICES_DIR)
    install(DIRECTORY ${ZONEDIAL_NOTICES_DIR}/ DESTINATION licences)
else()
    message(WARNING "No ZONEDIAL_NOTICES_DIR: the Windows packages carry no licences")
endif()

# The remote signed as it goes into the packages, when a certificate is given:
# last, after it has been stripped.
install(CODE "execute_process(COMMAND \"${PROJECT_SOURCE_DIR}/windows/sign.sh\"
                                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/zonedial.exe\"
                              RESULT_VARIABLE signed)
              if(NOT signed EQUAL 0)
                  message(FATAL_ERROR \"zonedial.exe could not be signed\")
              endif()")
