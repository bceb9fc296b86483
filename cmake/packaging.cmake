# What `make install` puts where, and the Debian package `make package`
# builds from it with CPack (recaser_VERSION_ARCH.deb).

set(doc_dir share/doc/recaser)
set(man_dir ${PROJECT_BINARY_DIR}/man)

# The changelog's newest entry names the version being built.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^recaser \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog has no entry for version ${PROJECT_VERSION} on top: "
                      "add one (dch or by hand)")
endif()

# Man pages and changelog are gzipped without a name or time in the header,
# so the same sources give the same bytes.
set(gzipped)
foreach(source ${man_dir}/recaser.1 ${man_dir}/retable.1 ${PROJECT_SOURCE_DIR}/packaging/changelog)
  get_filename_component(name ${source} NAME)
  if(name STREQUAL "changelog")
    set(name changelog.Debian)
  endif()
  set(target ${PROJECT_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(
    OUTPUT ${target}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
    COMMAND gzip -9n -c ${source} > ${target}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND gzipped ${target})
endforeach()
add_custom_target(gzipped_docs ALL DEPENDS ${gzipped})

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS recaser retable RUNTIME DESTINATION bin)
# The programs find the word lists here, relative to their own directory.
install(FILES data/RECASER.TXT data/fpc.txt DESTINATION share/recaser)
install(FILES ${PROJECT_BINARY_DIR}/packaging/recaser.1.gz ${PROJECT_BINARY_DIR}/packaging/retable.1.gz
        DESTINATION share/man/man1)
install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
        DESTINATION ${doc_dir})

set(RECASER_MAINTAINER "The Recaser authors <recaser@example.org>"
    CACHE STRING "Maintainer of the Debian package: name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME recaser)
set(CPACK_PACKAGE_VENDOR "The Recaser authors")
set(CPACK_PACKAGE_CONTACT "${RECASER_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "consistent letter case for Pascal source code")
# Under the summary line, one paragraph (CPack indents it).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "recaser gives every word of a Turbo Pascal, Free Pascal or Delphi source a
consistent letter case: reserved words, identifiers of the standard units,
compiler-directive words and the program's own identifiers each get the case
chosen for them, and every other byte stays as it was. It works as a classic
converter (NAME.PAS to NAME.FMT), as a filter, in place, or as a check for
continuous integration. retable lays out a word list as recaser's built-in
table and default switches.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
