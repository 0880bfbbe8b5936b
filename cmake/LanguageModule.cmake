# suite_language_module(<name> TEXTS <file>...): a language module
# <name>.so in bin/ that holds the string table of the text files
# ("id<TAB>text" lines, "#" comments), exported as suite_string_table().
function(suite_language_module name)
  cmake_parse_arguments(ARG "" "" "TEXTS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}_table.c)
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${source} "-DTEXTS=${ARG_TEXTS}"
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_strings.cmake
    DEPENDS ${ARG_TEXTS} ${PROJECT_SOURCE_DIR}/cmake/embed_strings.cmake
    COMMENT "String table ${name}"
    VERBATIM)
  add_library(${name} MODULE ${source})
  set_target_properties(${name} PROPERTIES PREFIX "" C_VISIBILITY_PRESET hidden)
endfunction()
