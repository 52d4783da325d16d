# Read by cpack before it makes each package. A package made for the maker's apt repository
# (CPACK_TRESSIO_APT_REPOSITORY) also installs it as an apt source, signed by the repository's
# public key (CPACK_TRESSIO_APT_KEY) as the package's own keyring; the source is a conffile.
if(NOT CPACK_TRESSIO_APT_REPOSITORY)
  return()
endif()
# One line, no spaces: the address goes into the source file as a field's value.
if(NOT CPACK_TRESSIO_APT_REPOSITORY MATCHES "^[a-z][a-z0-9+]*://[^ \t\r\n]+$")
  message(FATAL_ERROR "TRESSIO_APT_REPOSITORY \"${CPACK_TRESSIO_APT_REPOSITORY}\" is not an address like https://apt.example.ru/tressio")
endif()
if(NOT CPACK_TRESSIO_APT_KEY OR NOT EXISTS "${CPACK_TRESSIO_APT_KEY}")
  message(FATAL_ERROR "The apt repository ${CPACK_TRESSIO_APT_REPOSITORY} needs the public key that signs it: "
                      "TRESSIO_APT_KEY=<file>, made with `gpg --export <key id> > <file>`")
endif()
file(SIZE "${CPACK_TRESSIO_APT_KEY}" key_size)
file(READ "${CPACK_TRESSIO_APT_KEY}" key_start LIMIT 16)
if(key_size EQUAL 0 OR key_start MATCHES "^-----BEGIN")
  message(FATAL_ERROR "${CPACK_TRESSIO_APT_KEY} is not a public key in binary form: "
                      "make it with `gpg --export <key id> > <file>`")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CPACK_TRESSIO_APT_SOURCE_CONFFILES}")
list(APPEND CPACK_INSTALL_SCRIPTS "${CPACK_TRESSIO_APT_SOURCE_SCRIPT}")
