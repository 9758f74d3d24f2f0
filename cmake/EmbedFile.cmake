# Writes a C++ source defining `const unsigned char NAME[]` and `NAME_size` from the bytes of IN.
# Usage: cmake -DIN=file -DOUT=file.cpp -DNAME=identifier -P EmbedFile.cmake
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
file(WRITE "${OUT}" "// Generated from ${IN}\n#include <cstddef>\nextern const unsigned char ${NAME}[] = {${bytes}};\nextern const std::size_t ${NAME}_size = ${size};\n")
