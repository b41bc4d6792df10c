# SPDX-License-Identifier: Apache-2.0
# Installation of the documentation and completions, and the Debian package (CPack).
#
#   cmake --install <build> --prefix <dir>   bin/tarnel, the manual page, the completions, the
#                                             copyright file and the changelog
#   cpack -G DEB (in <build>)                 tarnel_<version>_<arch>.deb, installed under /usr
#
# The version is the project's (project() in the top CMakeLists.txt); nothing here repeats it.

include(GNUInstallDirs)

# Manual page and changelog, compressed as Debian wants them (gzip -9n: no name or time stamp
# inside, so the result is the same on every build). Both steps run at configure time, so
# `cmake --install` finds the files even when only the tarnel target was built; configure_file
# makes a change of the source re-run the configuration. Without gzip they are installed as they
# are.
find_program(TARNEL_GZIP gzip)
function(tarnel_install_compressed source copy destination)
  if(TARNEL_GZIP)
    execute_process(COMMAND ${TARNEL_GZIP} -9nc ${copy}
      OUTPUT_FILE ${copy}.gz
      RESULT_VARIABLE gzipStatus)
    if(NOT gzipStatus EQUAL 0)
      message(FATAL_ERROR "gzip of ${source} failed: ${gzipStatus}")
    endif()
    install(FILES ${copy}.gz DESTINATION ${destination})
  else()
    install(FILES ${copy} DESTINATION ${destination})
  endif()
endfunction()

# The manual page's template takes the version.
set(TARNEL_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/man/tarnel.1)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/man/tarnel.1.in ${TARNEL_MAN_PAGE} @ONLY)
tarnel_install_compressed(man/tarnel.1.in ${TARNEL_MAN_PAGE} ${CMAKE_INSTALL_MANDIR}/man1)

# Licence and changelog where Debian keeps them. The version has no Debian revision, so the
# package is a native one and its changelog is called changelog.gz.
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog
  ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog COPYONLY)
tarnel_install_compressed(packaging/changelog ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog
  ${CMAKE_INSTALL_DOCDIR})

# The HTTP library built in (cmake/curl.cmake) is declared in Built-Using; lintian is told so.
if(NOT TARNEL_SYSTEM_CURL)
  install(FILES packaging/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME tarnel)
endif()

# Shell completions, where bash-completion, Debian's zsh and fish look for them.
install(FILES completions/tarnel.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME tarnel)
install(FILES completions/_tarnel
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES completions/tarnel.fish
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnel)
set(CPACK_PACKAGE_VERSION ${CMAKE_PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "tarnel developers <tarnel@tarnel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client for a secret-sharing service")
set(CPACK_PACKAGE_DESCRIPTION [=[
tarnel put hands a piece of text to a secret-sharing service, or has the
service generate a random secret, and prints the commands that fetch it
again; tarnel get fetches it by its identifier.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The HTTP library is linked in, built from Debian's source package of curl (cmake/curl.cmake).
# CPack has no field for Built-Using; the line rides on the Source field, written just before.
# With the system's library, dpkg-shlibdeps declares it like the others.
if(TARNEL_SYSTEM_CURL)
  set(CPACK_DEBIAN_PACKAGE_SOURCE "tarnel")
else()
  set(CPACK_DEBIAN_PACKAGE_SOURCE "tarnel\nBuilt-Using: curl (= ${TARNEL_CURL_SOURCE_VERSION})")
endif()
# The system's certificate authorities: without them no https service can be verified.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
# Loads the bash completion on demand.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
# The shared libraries the binary links (libc6, OpenSSL, nghttp2, zlib, and libcurl with
# TARNEL_SYSTEM_CURL) are worked out from the
# binary itself.
find_program(TARNEL_DPKG_SHLIBDEPS dpkg-shlibdeps REQUIRED)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Time stamps from the last commit (cmake/package-time.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/package-time.cmake)
set(CPACK_TARNEL_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
# The manifest that CPack's own install leaves in the build directory goes (package-manifest.cmake).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/package-manifest.cmake)
set(CPACK_TARNEL_BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR})
include(CPack)
