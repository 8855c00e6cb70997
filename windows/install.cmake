# Install rules and packages of the Windows build: the programs with exactly
# the DLLs and Qt plugins they load, in one folder that runs from anywhere;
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

# The DLLs the programs and plugins load: Qt's and MinGW's runtime, found
# where the cross compiler and Qt keep them; Windows' own are not shipped.
get_target_property(qt_core_dll ${QT}::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(qt_dll_dir "${qt_core_dll}" DIRECTORY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE libstdcxx_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(compiler_dll_dir "${libstdcxx_dll}" DIRECTORY)
find_file(WINPTHREAD_DLL libwinpthread-1.dll PATH_SUFFIXES bin lib REQUIRED)
get_filename_component(winpthread_dll_dir "${WINPTHREAD_DLL}" DIRECTORY)
install(RUNTIME_DEPENDENCY_SET zonedial_dlls DESTINATION .
        PRE_INCLUDE_REGEXES "^${QT}[A-Za-z]+\\.dll$" "^libstdc\\+\\+-6\\.dll$"
                            "^libgcc_s_seh-1\\.dll$" "^libwinpthread-1\\.dll$"
        PRE_EXCLUDE_REGEXES ".*"
        DIRECTORIES ${qt_dll_dir} ${compiler_dll_dir} ${winpthread_dll_dir})

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_INSTALL_DIRECTORY zonedial)
set(CPACK_PACKAGE_EXECUTABLES zonedial zonedial)
set(CPACK_NSIS_PACKAGE_NAME zonedial)
set(CPACK_NSIS_DISPLAY_NAME zonedial)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/resources/zonedial.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/resources/zonedial.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME zonedial.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 64-bit installer for a 64-bit program: the 32-bit stub NSIS uses by
# default also needs Windows' 32-bit layer.
set(CPACK_NSIS_EXECUTABLE_PRE_ARGUMENTS "-XTarget amd64-unicode")
