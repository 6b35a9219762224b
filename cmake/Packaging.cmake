# Installing the programs and their papers, and the Debian package.
include(GNUInstallDirs)

set(VELDORIN_MAINTAINER "VELDORIN maintainers <maintainers@users.noreply.c-seed-36a96db9.example>")

install(TARGETS ${VELDORIN_PROGRAMS}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The papers that are made at build time go here.
set(VELDORIN_PAPERS ${PROJECT_BINARY_DIR}/papers)

# The licence in Debian's machine-readable copyright format, made from
# LICENSE (cmake/License.cmake) so that the two never tell different
# stories: its copyright line becomes the Copyright field and its text the
# licence paragraph.
configure_file(packaging/copyright.in ${VELDORIN_PAPERS}/copyright @ONLY)

# The newest entry of the changelog takes its version from project(); when
# the version goes up, that entry gets its number written out by hand and a
# new entry goes on top.
configure_file(packaging/changelog.in ${VELDORIN_PAPERS}/changelog @ONLY)

# Manual pages and the changelog are installed compressed, as Debian wants
# them: gzip -9n leaves the file name and time stamp out of the archive, so
# that every build of the same sources gives the same bytes.
find_program(VELDORIN_GZIP gzip REQUIRED)
set(VELDORIN_COMPRESSED_PAPERS)
set(VELDORIN_MANUAL_PAGES man/veldorin.1 man/veldorin-dump.1 man/veldorin-repair.1 man/veldorin-preview.1
                          man/veldorin-pack.1 man/veldorin-example-board.1)
# Every manual page tells where to report bugs: to the maintainer the
# package names, whose address therefore cannot change in one place only.
string(REGEX REPLACE "^.*<(.*)>$" "\\1" VELDORIN_MAINTAINER_ADDRESS "${VELDORIN_MAINTAINER}")
string(REPLACE "-" "\\-" maintainer_in_roff "${VELDORIN_MAINTAINER_ADDRESS}")
foreach(page ${VELDORIN_MANUAL_PAGES})
  file(READ ${PROJECT_SOURCE_DIR}/${page} page_text)
  string(FIND "${page_text}" "${maintainer_in_roff}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${page} does not name ${VELDORIN_MAINTAINER_ADDRESS} under REPORTING BUGS")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${page})
endforeach()
foreach(paper ${VELDORIN_MANUAL_PAGES} ${VELDORIN_PAPERS}/changelog)
  get_filename_component(paper_name ${paper} NAME)
  get_filename_component(paper_source ${paper} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
  set(compressed ${VELDORIN_PAPERS}/${paper_name}.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${VELDORIN_GZIP} -9n < ${paper_source} > ${compressed}
                     DEPENDS ${paper_source}
                     COMMENT "Compressing ${paper_name}"
                     VERBATIM)
  list(APPEND VELDORIN_COMPRESSED_PAPERS ${compressed})
endforeach()
add_custom_target(veldorin_papers ALL DEPENDS ${VELDORIN_COMPRESSED_PAPERS})

install(FILES ${VELDORIN_PAPERS}/veldorin.1.gz ${VELDORIN_PAPERS}/veldorin-dump.1.gz ${VELDORIN_PAPERS}/veldorin-repair.1.gz
              ${VELDORIN_PAPERS}/veldorin-preview.1.gz ${VELDORIN_PAPERS}/veldorin-pack.1.gz
              ${VELDORIN_PAPERS}/veldorin-example-board.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md ${VELDORIN_PAPERS}/copyright ${VELDORIN_PAPERS}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Lintian's word on the statically linked programs, with the reason, where
# Debian looks for a package's overrides; only a static build needs it.
if(VELDORIN_RUNTIME_LINK_OPTIONS STREQUAL "-static-pie")
  install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          RENAME veldorin)
endif()
# The example script beside the documentation; veldorin-example-board
# writes the board it is written for, with a copy of it.
install(FILES example/EXAMPLE.SCR DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# A Debian package of the programs and their papers: cpack -G DEB in the build directory.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veldorin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VELDORIN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "QuickBBS mail forwarder for FidoNet")
# Each line becomes a line of the extended description, which Debian keeps
# within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "VELDORIN forwards the mail of listed persons from the boards of a QuickBBS
message base as FidoNet netmail, as copies into other boards or as plain text
appended to files, as a script directs. veldorin-preview shows what a run of
a script would do without writing anything; veldorin-dump shows and checks
the message base; veldorin-repair brings a damaged one back in step;
veldorin-pack gives the space of deleted messages back;
veldorin-example-board writes an example board to try them on.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
find_program(VELDORIN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(CMAKE_CROSSCOMPILING)
  # dpkg-shlibdeps reads the symbols of the installed libc6 of the package's
  # architecture, which a cross build's machine need not have (and which,
  # installed beside the cross compiler's own C library, qemu-user would mix
  # with it): scripts/cross-package.sh gives the Depends line instead.
  message(STATUS "Cross build: cpack takes the package's Depends from CPACK_DEBIAN_PACKAGE_DEPENDS")
elseif(VELDORIN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps not found (package dpkg-dev): a .deb made here will lack its Depends")
endif()
include(CPack)
