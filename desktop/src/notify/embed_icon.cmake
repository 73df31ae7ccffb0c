# Writes a source file holding the bytes of ICON as a char array (run with cmake -P).
file(READ ${ICON} _hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
file(WRITE ${OUTPUT} "#include \"desktop/src/notify/icon.hpp\"\nnamespace vx::notify {\nnamespace {\nconstexpr char kIcon[] = {${_bytes}};\n}\nstd::string_view notification_icon_png() { return {kIcon, sizeof kIcon}; }\n}  // namespace vx::notify\n")
