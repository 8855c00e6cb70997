# Run by CPack once it has staged what a package holds, before it packs it:
# with SOURCE_DATE_EPOCH set, every staged file and folder takes that time,
# the one timestamp of a reproducible build, since the zip and the installer
# store each file's time. Without it the times stay as the build left them.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_TEMPORARY_INSTALL_DIRECTORY)
    file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
    if(staged)
        execute_process(COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" ${staged}
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()
endif()
