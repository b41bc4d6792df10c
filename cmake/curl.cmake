# SPDX-License-Identifier: Apache-2.0
#
# The HTTP library, built for tarnel: Debian's source package of curl (Debian's security patches
# included, fetched by scripts/fetch-curl.sh), compiled with curl's own CMake as a static library
# with only what tarnel uses: HTTP and HTTPS over OpenSSL, HTTP/2 through nghttp2. OpenSSL,
# nghttp2 and zlib stay the system's shared libraries, so that their security fixes arrive
# through apt.
#
# TARNEL_SYSTEM_CURL links the distribution's libcurl (libcurl4-openssl-dev) instead, for
# distribution packagers, whose builders have no network and whose policy forbids embedded
# copies, and for systems without `apt-get source`. The program is the same: it sets every option
# it relies on and checks the library's reading of each URL, whichever library it is.
#
# The source and the built library live outside the build tree, in TARNEL_DEPS_DIR, and are
# shared by every build tree: the library is built once per curl version and set of options,
# by the first build that needs it; later builds, and other build trees, link it as it is.
#
# Provides the targets tarnel::curl, tarnel::tls (OpenSSL) and tarnel::zlib, and the variable
# TARNEL_CURL_SOURCE_VERSION (Debian's version of the source package, for Built-Using).

# What the HTTP library needs at link time, as targets that the rest of the build uses too:
# tarnel::tls (OpenSSL), tarnel::zlib and nghttp2, the system's shared libraries.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
add_library(tarnel_tls INTERFACE)
add_library(tarnel::tls ALIAS tarnel_tls)
target_link_libraries(tarnel_tls INTERFACE OpenSSL::SSL OpenSSL::Crypto)
add_library(tarnel_zlib INTERFACE)
add_library(tarnel::zlib ALIAS tarnel_zlib)
target_link_libraries(tarnel_zlib INTERFACE ZLIB::ZLIB)

option(TARNEL_SYSTEM_CURL "Link the distribution's libcurl instead of building it from source" OFF)
if(TARNEL_SYSTEM_CURL)
  # 7.88 is the oldest release whose URL handling and options this program has been checked with.
  find_package(CURL 7.88 REQUIRED)
  add_library(tarnel_curl INTERFACE)
  add_library(tarnel::curl ALIAS tarnel_curl)
  target_link_libraries(tarnel_curl INTERFACE CURL::libcurl)
  set(TARNEL_CURL_SOURCE_VERSION "" CACHE INTERNAL "Debian's version of curl's source")
  message(STATUS "HTTP library: the system's libcurl ${CURL_VERSION_STRING}")
  return()
endif()
find_library(TARNEL_SHARED_nghttp2 nghttp2 REQUIRED)

if(NOT TARNEL_DEPS_DIR)
  if(DEFINED ENV{TARNEL_DEPS_DIR} AND NOT "$ENV{TARNEL_DEPS_DIR}" STREQUAL "")
    set(depsDir "$ENV{TARNEL_DEPS_DIR}")
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(depsDir "$ENV{XDG_CACHE_HOME}/tarnel")
  else()
    set(depsDir "$ENV{HOME}/.cache/tarnel")
  endif()
  set(TARNEL_DEPS_DIR "${depsDir}" CACHE PATH
    "Where the HTTP library's source and its builds are kept, shared by all build trees")
endif()

# The source, as scripts/fetch-curl.sh leaves it in the cache (the layout is described there):
# the version fetched for the installed libcurl, unpacked. The configuration does not fetch it.
execute_process(COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scripts/libcurl-version.sh
  OUTPUT_VARIABLE installed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(installed STREQUAL "")
  set(installed none)
endif()
set(curlDir ${TARNEL_DEPS_DIR}/curl)
set(curlSourceDir "")
if(EXISTS ${curlDir}/chosen-for-${installed})
  file(STRINGS ${curlDir}/chosen-for-${installed} curlVersion LIMIT_COUNT 1)
  if(EXISTS ${curlDir}/sources/${curlVersion}/.complete)
    file(STRINGS ${curlDir}/sources/${curlVersion}/.complete curlTree LIMIT_COUNT 1)
    set(curlSourceDir ${curlDir}/sources/${curlVersion}/${curlTree})
  endif()
endif()
if(NOT EXISTS "${curlSourceDir}/CMakeLists.txt")
  message(FATAL_ERROR "The HTTP library's source (Debian's curl, for libcurl ${installed}) is "
    "not in ${curlDir}. Fetch it with\n  scripts/fetch-curl.sh ${TARNEL_DEPS_DIR}\nand "
    "configure again; or configure with -DTARNEL_SYSTEM_CURL=ON to link the distribution's "
    "libcurl (libcurl4-openssl-dev) instead.")
endif()
set(TARNEL_CURL_SOURCE_VERSION ${curlVersion} CACHE INTERNAL "Debian's version of curl's source")

# The control-flow protection Debian's build flags give the architecture: x86's CET, ARM's
# pointer authentication and branch targets.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(curlBranchProtection -mbranch-protection=standard)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  set(curlBranchProtection -fcf-protection)
else()
  set(curlBranchProtection "")
endif()

# Everything tarnel does not use is left out: less code to load, relocate and trust.
set(curlOptions
  -DBUILD_SHARED_LIBS=OFF
  -DBUILD_CURL_EXE=OFF
  -DBUILD_TESTING=OFF
  -DENABLE_MANUAL=OFF
  -DCURL_ENABLE_EXPORT_TARGET=OFF
  -DPICKY_COMPILER=OFF
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  -DHTTP_ONLY=ON
  -DCURL_USE_OPENSSL=ON
  -DUSE_NGHTTP2=ON
  # tarnel inflates gzip replies itself (src/net/reply_body.cpp), so that it decides what is whole.
  -DCURL_ZLIB=OFF
  -DCURL_BROTLI=OFF
  -DCURL_ZSTD=OFF
  -DUSE_LIBIDN2=OFF
  -DCURL_USE_LIBPSL=OFF
  -DCURL_USE_LIBSSH2=OFF
  -DCURL_USE_LIBSSH=OFF
  -DCURL_USE_GSSAPI=OFF
  -DCURL_USE_OPENLDAP=OFF
  -DENABLE_ARES=OFF
  -DENABLE_UNIX_SOCKETS=OFF
  -DENABLE_WEBSOCKETS=OFF
  -DCURL_DISABLE_COOKIES=ON
  -DCURL_DISABLE_ALTSVC=ON
  -DCURL_DISABLE_HSTS=ON
  -DCURL_DISABLE_NETRC=ON
  -DCURL_DISABLE_MIME=ON
  -DCURL_DISABLE_DOH=ON
  -DCURL_DISABLE_NTLM=ON
  -DCURL_DISABLE_CRYPTO_AUTH=ON
  -DCURL_DISABLE_GETOPTIONS=ON
  -DCURL_DISABLE_PROGRESS_METER=ON
  -DCURL_DISABLE_LIBCURL_OPTION=ON
  # The socket pair wakes a poll from another thread (curl_multi_wakeup), which tarnel never does.
  -DCURL_DISABLE_SOCKETPAIR=ON
  # tarnel names its trust store itself; the library has no default of its own to fall back on.
  -DCURL_CA_BUNDLE=none
  -DCURL_CA_PATH=none
  -DCURL_CA_FALLBACK=OFF
  -DCMAKE_BUILD_TYPE=Release
  # Debian's hardening flags, as its own build of the library has them; sections per function
  # so that the program's link drops what it never calls;
  # and no path of this machine in the code (the library names its source files in messages).
  "-DCMAKE_C_FLAGS=-fstack-protector-strong ${curlBranchProtection} -ffunction-sections -fdata-sections -ffile-prefix-map=${curlSourceDir}/=curl/"
  "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG -D_FORTIFY_SOURCE=2")

# A cross build builds the library with the same toolchain (cmake/arm64-toolchain.cmake).
if(CMAKE_TOOLCHAIN_FILE)
  get_filename_component(toolchain "${CMAKE_TOOLCHAIN_FILE}" ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
  list(APPEND curlOptions "-DCMAKE_TOOLCHAIN_FILE=${toolchain}")
endif()

# One build per version and set of options (the toolchain among them).
string(SHA256 curlKey "${curlSourceDir};${curlOptions}")
string(SUBSTRING ${curlKey} 0 12 curlKey)
set(curlPrefix ${TARNEL_DEPS_DIR}/curl/builds/${TARNEL_CURL_SOURCE_VERSION}-${curlKey})
set(curlLibrary ${curlPrefix}/lib/libcurl.a)

add_library(tarnel_curl STATIC IMPORTED GLOBAL)
add_library(tarnel::curl ALIAS tarnel_curl)
# The public headers are not generated: the source tree's serve, and exist before the build.
set_target_properties(tarnel_curl PROPERTIES
  IMPORTED_LOCATION ${curlLibrary}
  INTERFACE_INCLUDE_DIRECTORIES ${curlSourceDir}/include
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  # The headers' path, in the cache under the home directory, left out of the debugging
  # information of the files that include them, as the library's own build leaves it out.
  INTERFACE_COMPILE_OPTIONS -ffile-prefix-map=${curlSourceDir}/=curl/)

if(NOT EXISTS ${curlLibrary})
  # The library file is the only thing the build takes from the prefix. It is copied under a name
  # of this build tree's own, then renamed into place in one step: another build tree may be
  # building the same library at the same time, and then the two write the same file.
  string(SHA256 treeKey "${CMAKE_BINARY_DIR}")
  string(SUBSTRING ${treeKey} 0 12 treeKey)
  # One step whose own output says what it builds and how long that takes; the steps of curl's
  # configuration and compilation go to a log, shown when they fail.
  add_custom_command(OUTPUT ${curlLibrary}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scripts/build-curl.sh ${TARNEL_CURL_SOURCE_VERSION}
            ${curlSourceDir} ${CMAKE_BINARY_DIR}/curl-build ${curlLibrary}
            ${curlLibrary}.${treeKey} -G ${CMAKE_GENERATOR} ${curlOptions}
            -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
    COMMENT "HTTP library: curl ${TARNEL_CURL_SOURCE_VERSION}"
    USES_TERMINAL
    VERBATIM)
  add_custom_target(tarnel_curl_build DEPENDS ${curlLibrary})
  add_dependencies(tarnel_curl tarnel_curl_build)
  message(STATUS "HTTP library: curl ${TARNEL_CURL_SOURCE_VERSION}, built into ${curlPrefix}")
else()
  message(STATUS "HTTP library: curl ${TARNEL_CURL_SOURCE_VERSION}, reused from ${curlPrefix}")
endif()

set(curlLinks ${TARNEL_SHARED_nghttp2} tarnel::tls Threads::Threads)
set_property(TARGET tarnel_curl PROPERTY INTERFACE_LINK_LIBRARIES ${curlLinks})
