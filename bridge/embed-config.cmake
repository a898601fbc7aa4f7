# Writes a C++ source that holds the shipped loopback configuration as a string (run at build time).
# -DOUT=file.cpp -DIN=loopback.xml
# Kept as a plain character list: the XML may hold anything a raw string's delimiter could meet.
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
set(code "// Generated from bridge/config/loopback.xml by embed-config.cmake; edit that file, not this.\n")
string(APPEND code "#include \"dds-config.h\"\n\nnamespace morvik::dds {\n\nnamespace {\n")
string(APPEND code "const char loopback[] = {\n${bytes}0x00};\n} // namespace\n\n")
string(APPEND code "const char *const kLoopbackConfig = loopback;\n\n} // namespace morvik::dds\n")
file(WRITE "${OUT}.tmp" "${code}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
