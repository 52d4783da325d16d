# Writes INPUT into OUTPUT as a C++ string_view named tressio::shell::page_scripts::SYMBOL.
file(READ ${INPUT} content)
set(delimiter "tressio_js")
file(WRITE ${OUTPUT}
"#include <string_view>\nnamespace tressio::shell::page_scripts {\nextern const std::string_view ${SYMBOL};\nconst std::string_view ${SYMBOL} = R\"${delimiter}(${content})${delimiter}\";\n}\n")
