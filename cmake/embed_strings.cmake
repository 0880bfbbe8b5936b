# Writes OUTPUT, a C file whose suite_string_table() gives the bytes of the
# TEXTS files one after the other.
set(hex "")
foreach(file IN LISTS TEXTS)
  file(READ ${file} part HEX)
  string(APPEND hex "${part}0a")
endforeach()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp "/* Generated from the language texts; do not edit. */
static const char table[] = {
${bytes}0};

__attribute__((visibility(\"default\"))) const char* suite_string_table(unsigned long* size)
{
    *size = sizeof table - 1;
    return table;
}
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
