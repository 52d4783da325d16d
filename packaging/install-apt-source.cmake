# Run by cpack while it stages a package made for the maker's apt repository (apt-source.cmake
# checked the address and the key): the apt source in deb822 form and the keyring it names.
# The suite and component are the ones scripts/make-apt-repo publishes.
set(keyring "${CPACK_PACKAGING_INSTALL_PREFIX}/share/keyrings/tressio-desktop-archive-keyring.gpg")
set(source "/etc/apt/sources.list.d/tressio-desktop.sources")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${CPACK_PACKAGING_INSTALL_PREFIX}/share/keyrings")
file(COPY_FILE "${CPACK_TRESSIO_APT_KEY}" "$ENV{DESTDIR}${keyring}")
file(CHMOD "$ENV{DESTDIR}${keyring}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(WRITE "$ENV{DESTDIR}${source}" "\
Types: deb
URIs: ${CPACK_TRESSIO_APT_REPOSITORY}
Suites: stable
Components: main
Signed-By: ${keyring}
")
file(CHMOD "$ENV{DESTDIR}${source}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
