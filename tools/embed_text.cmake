# Writes INPUT into OUTPUT as a C++ string_view named tressio::shell::page_scripts::SYMBOL.
file(READ ${INPUT} content)
set(delimiter "tressio_js")
file(WRITE ${OUTPUT}
"#include \"generated/page_scripts.h\"\nnamespace tressio::shell::page_scripts {\nconst std::string_view ${SYMBOL} = R\"${delimiter}(${content})${delimiter}\";\n}\n")
