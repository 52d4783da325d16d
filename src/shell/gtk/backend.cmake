# The Linux back end: GTK 3, WebKitGTK 4.1 with its web process extension, Ayatana
# AppIndicator, X11 and GDBus. Defines tressio_backend (the library the host links) and
# tressio_backend_modules (what the program needs beside it at run time).

pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(WEBKIT_EXT REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)

file(GLOB SHELL_GTK_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(tressio_shell_gtk STATIC ${SHELL_GTK_SOURCES})
target_link_libraries(tressio_shell_gtk PUBLIC tressio_shell_core PkgConfig::GTK PkgConfig::WEBKIT
  PkgConfig::APPINDICATOR PkgConfig::X11)
target_compile_definitions(tressio_shell_gtk PRIVATE
  TRESSIO_INSTALLED_EXTENSIONS_DIR="../${CMAKE_INSTALL_LIBDIR}/tressio-desktop/web-extensions"
  TRESSIO_INSTALLED_HELPERS_DIR="../${CMAKE_INSTALL_LIBDIR}/tressio-desktop"
  TRESSIO_PACKAGE_NAME="tressio-desktop")
target_compile_options(tressio_shell_gtk PRIVATE ${TRESSIO_WARNINGS} -Wno-old-style-cast -Wno-cast-align)
add_library(tressio_backend ALIAS tressio_shell_gtk)

# The web process extension that installs the bridge in every frame.
file(GLOB EXTENSION_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/extension/*.cpp)
add_library(tressio-web-extension MODULE ${EXTENSION_SOURCES})
target_include_directories(tressio-web-extension PRIVATE src)
target_link_libraries(tressio-web-extension PRIVATE PkgConfig::WEBKIT_EXT)
target_compile_options(tressio-web-extension PRIVATE ${TRESSIO_WARNINGS} -Wno-old-style-cast -Wno-cast-align)
set_target_properties(tressio-web-extension PROPERTIES
  PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/web-extensions)
install(TARGETS tressio-web-extension LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tressio-desktop/web-extensions)

# The image decoder the program runs for each image a page hands it, within bounds of time
# and memory: beside the program in the build tree, in its library directory once installed.
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
file(GLOB DECODER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/decoder/*.cpp)
add_executable(tressio-image-decoder ${DECODER_SOURCES})
target_include_directories(tressio-image-decoder PRIVATE src)
target_link_libraries(tressio-image-decoder PRIVATE PkgConfig::GDK_PIXBUF)
target_compile_options(tressio-image-decoder PRIVATE ${TRESSIO_WARNINGS} -Wno-old-style-cast -Wno-cast-align)
set_target_properties(tressio-image-decoder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
install(TARGETS tressio-image-decoder RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/tressio-desktop)
set(tressio_backend_modules tressio-web-extension tressio-image-decoder)
