# Writes, for the installer's script, what removes an install: a Delete line
# for each file the package holds and an RMDir line for each of its folders,
# deepest first; with /REBOOTOK, so that what is still in use goes at the
# next restart. Only the package's own files: a folder the user chose may
# hold others.
# usage: cmake -DSTAGED=DIR -DOUTPUT=FILE -P list-files.cmake
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${STAGED}" "${STAGED}/*")
file(GLOB_RECURSE folders LIST_DIRECTORIES true RELATIVE "${STAGED}" "${STAGED}/*")
list(REMOVE_ITEM folders ${files})
list(SORT files)
list(SORT folders ORDER DESCENDING)
set(lines)
foreach(file IN LISTS files)
    string(REPLACE "/" "\\" file "${file}")
    string(APPEND lines "  Delete /REBOOTOK \"$INSTDIR\\${file}\"\n")
endforeach()
foreach(folder IN LISTS folders)
    string(REPLACE "/" "\\" folder "${folder}")
    string(APPEND lines "  RMDir /REBOOTOK \"$INSTDIR\\${folder}\"\n")
endforeach()
file(WRITE "${OUTPUT}" "${lines}")
