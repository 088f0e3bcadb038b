# Writes the bytes of the PNG icon IN as a C++ array into OUT.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
file(WRITE ${OUT}.tmp "// Generated from ${IN}; do not edit.\n#include <cstddef>\n#include <span>\n\nnamespace velkor {\nnamespace {\nconst unsigned char icon[] = {${hex}};\n}\nstd::span<const unsigned char> builtin_icon_png() { return {icon, sizeof icon}; }\n}  // namespace velkor\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
