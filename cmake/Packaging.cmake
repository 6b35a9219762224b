# Installing the programs and their papers, and the Debian package.
install(TARGETS veldorin RUNTIME DESTINATION bin)

install(TARGETS veldorin-dump RUNTIME DESTINATION bin)
install(TARGETS veldorin-repair RUNTIME DESTINATION bin)
install(FILES man/veldorin.1 man/veldorin-dump.1 man/veldorin-repair.1 DESTINATION share/man/man1)
install(FILES example/EXAMPLE.SCR README.md DESTINATION share/doc/veldorin)

# A Debian package of the two programs and their papers: cpack -G DEB in the build directory.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veldorin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "VELDORIN maintainers <maintainers@users.noreply.c-seed-36a96db9.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "QuickBBS mail forwarder for FidoNet")
set(CPACK_PACKAGE_DESCRIPTION
    "VELDORIN forwards the mail of listed persons from the boards of a QuickBBS message base as FidoNet netmail, as copies into other boards or as plain text appended to files, as a script directs. veldorin-dump shows and checks the message base.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
find_program(VELDORIN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VELDORIN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)

