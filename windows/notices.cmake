# Gathers the licence texts and notices of what the Windows packages ship into
# one folder, which they carry as "licences" beside the remote:
# - Qt's licence, the LGPL version 3, and the GPL version 3 it refers to;
# - the notices of the third-party code compiled into the shipped Qt DLLs and
#   plugins, as Qt's own attribution files (qt_attribution.json) list them,
#   each part's licence text with it;
# - the copyright and licence files of the MinGW-w64 runtime DLLs, as Debian
#   ships them with the cross compiler;
# - README.txt, which says which component is under which licence and where
#   the source of the shipped Qt is.
# The folder is the same for the same inputs: files in a fixed order, no
# times or paths of this machine.
# usage: cmake -DQT_SOURCE=DIR -DQT_PACKAGE="NAME VERSION" -DOUTPUT=DIR -P notices.cmake
cmake_minimum_required(VERSION 3.19)
foreach(required QT_SOURCE QT_PACKAGE OUTPUT)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "notices.cmake: ${required} is not set")
    endif()
endforeach()

# The attribution files of the code that Qt Core, Gui, Network and Widgets and
# the Windows platform and style plugins compile in as Qt is configured for
# the Windows build (windows/build-qt.sh): not those of other systems'
# code (android, cocoa, forkfd, wasm, xcb, gradle), of what is configured out
# (angle, OpenGL, Vulkan, D-Bus) or of what is not shipped (the test library).
# JPEG is read by an image plugin the packages leave out; its notice is
# shipped all the same, as the Qt they ship is configured with it.
set(attributions
    src/3rdparty/double-conversion src/3rdparty/easing src/3rdparty/freebsd
    src/3rdparty/freetype src/3rdparty/harfbuzz src/3rdparty/harfbuzz-ng src/3rdparty/icc
    src/3rdparty/libjpeg src/3rdparty/libpng src/3rdparty/md4 src/3rdparty/md4c
    src/3rdparty/md5 src/3rdparty/pcre2 src/3rdparty/rfc6234 src/3rdparty/sha1
    src/3rdparty/sha3 src/3rdparty/tinycbor src/3rdparty/zlib
    src/corelib/codecs src/corelib/io src/corelib/text src/gui/painting src/gui/text)
# Those of another system's code in a folder of shared code.
set(other_systems qeventdispatcher_cf)

file(REMOVE_RECURSE "${OUTPUT}")
file(MAKE_DIRECTORY "${OUTPUT}/Qt" "${OUTPUT}/third-party" "${OUTPUT}/mingw-w64-runtime")
configure_file("${QT_SOURCE}/LICENSE.LGPL3" "${OUTPUT}/Qt/LICENSE.LGPL3" COPYONLY)
configure_file("${QT_SOURCE}/LICENSE.GPL3" "${OUTPUT}/Qt/LICENSE.GPL3" COPYONLY)
configure_file(/usr/share/doc/gcc-mingw-w64-base/copyright
               "${OUTPUT}/mingw-w64-runtime/gcc-copyright.txt" COPYONLY)
configure_file(/usr/share/doc/mingw-w64-x86-64-dev/copyright
               "${OUTPUT}/mingw-w64-runtime/mingw-w64-copyright.txt" COPYONLY)

# One file a part: its name, what it is used for, its copyright and licence
# as the attribution gives them, then its licence's text.
function(json_field out json key)
    string(JSON value ERROR_VARIABLE missing GET "${json}" "${key}")
    if(missing)
        set(value "")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()
set(parts "")
foreach(folder ${attributions})
    set(file "${QT_SOURCE}/${folder}/qt_attribution.json")
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "notices.cmake: no ${folder}/qt_attribution.json in ${QT_SOURCE}")
    endif()
    file(READ "${file}" text)
    string(JSON kind TYPE "${text}")
    if(kind STREQUAL "OBJECT")
        set(text "[${text}]")
    endif()
    string(JSON count LENGTH "${text}")
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
        string(JSON entry GET "${text}" ${index})
        foreach(key Id Name QtUsage Copyright License LicenseId LicenseFile)
            json_field(${key} "${entry}" ${key})
        endforeach()
        if(Id IN_LIST other_systems)
            continue()
        endif()
        set(notice "${Name}\n\n${QtUsage}\n\nCopyright:\n${Copyright}\n\nLicence: ${License}")
        if(LicenseId)
            string(APPEND notice " (${LicenseId})")
        endif()
        string(APPEND notice "\n")
        if(LicenseFile)
            file(READ "${QT_SOURCE}/${folder}/${LicenseFile}" licence_text)
            string(APPEND notice "\n----\n\n${licence_text}")
        endif()
        file(WRITE "${OUTPUT}/third-party/${Id}.txt" "${notice}")
        list(APPEND parts "${Id}\t${Name}: ${License}")
    endforeach()
endforeach()
list(SORT parts)
set(listed "")
foreach(part ${parts})
    string(REPLACE "\t" ";" fields "${part}")
    list(GET fields 0 id)
    list(GET fields 1 description)
    string(APPEND listed "  third-party/${id}.txt\t${description}\n")
endforeach()

string(REPLACE " " ";" package "${QT_PACKAGE}")
list(GET package 0 qt_source_package)
list(GET package 1 qt_source_version)
file(WRITE "${OUTPUT}/README.txt" "What the zonedial package holds, and under which licences

zonedial.exe
  The remote itself, (c) Kestrelworks.

Qt (Qt5Core.dll, Qt5Gui.dll, Qt5Network.dll, Qt5Widgets.dll,
platforms/qwindows.dll, styles/qwindowsvistastyle.dll)
  The Qt toolkit, (c) The Qt Company Ltd and other contributors, under the
  GNU Lesser General Public License version 3: Qt/LICENSE.LGPL3, which builds
  on the GNU General Public License version 3 in Qt/LICENSE.GPL3. zonedial
  uses Qt as these shared libraries, unmodified in what they do; you may
  replace them with your own build of the same Qt.
  Their source is Debian's source package ${qt_source_package}
  ${qt_source_version} (the upstream Qt source and Debian's patches) with two
  patches of zonedial's own, which keep Direct3D out of it. All of that, with
  how to build it, is the archive zonedial-*-qt-source.tar of the release set
  in which this package came (made by scripts/bootstrap.sh release in
  zonedial's source).

Third-party code compiled into those Qt libraries, one file each with its
copyright and licence text:
${listed}
MinGW-w64 runtime
  libstdc++-6.dll and libgcc_s_seh-1.dll, from GCC: the GNU General Public
  License version 3 with the GCC Runtime Library Exception
  (mingw-w64-runtime/gcc-copyright.txt, with Qt/LICENSE.GPL3).
  libwinpthread-1.dll, from MinGW-w64's winpthreads: MIT and BSD-style
  licences (mingw-w64-runtime/mingw-w64-copyright.txt, the section
  \"mingw-w64-libraries/winpthreads\").
")
