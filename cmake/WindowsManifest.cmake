# Every program of the Windows build runs with UTF-8 as its code page
# (Windows 10 1903 and later): its command line and the C library's file
# names are then UTF-8, as the suite keeps all text. The manifest is
# compiled once and linked into each executable; the DLLs take their names
# as UTF-8 and reach the system through its UTF-16 calls anyway.
set(SUITE_MANIFEST_RC ${CMAKE_BINARY_DIR}/utf8-manifest.rc)
set(SUITE_MANIFEST_RES ${CMAKE_BINARY_DIR}/utf8-manifest.res)
file(WRITE ${SUITE_MANIFEST_RC}
     "#include <winuser.h>\n1 RT_MANIFEST \"${PROJECT_SOURCE_DIR}/packaging/windows/utf8.manifest\"\n")
execute_process(COMMAND ${CMAKE_RC_COMPILER} ${SUITE_MANIFEST_RC} -O coff -o ${SUITE_MANIFEST_RES}
                RESULT_VARIABLE SUITE_MANIFEST_RESULT)
if(NOT SUITE_MANIFEST_RESULT EQUAL 0)
  message(FATAL_ERROR "cannot compile the UTF-8 manifest with ${CMAKE_RC_COMPILER}")
endif()
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${SUITE_MANIFEST_RES}")
