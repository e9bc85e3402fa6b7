# The Windows build's libraries, under the names the Linux build finds them by: the C libraries that
# scripts/windows-deps built, the header-only ones from this machine's Debian packages (their
# folders alone, never the rest of its headers), and GoogleTest built from Debian's sources.
if(NOT EXISTS ${ORVEL_WINDOWS_DEPS}/lib/libcurl.a)
  message(FATAL_ERROR "The Windows libraries are missing: run scripts/build-windows")
endif()

function(orvel_windows_library target file)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${ORVEL_WINDOWS_DEPS}/lib/${file}
    INTERFACE_INCLUDE_DIRECTORIES ${ORVEL_WINDOWS_DEPS}/include)
  target_link_libraries(${target} INTERFACE ${ARGN})
endfunction()

orvel_windows_library(OpenSSL::Crypto libcrypto.a ws2_32 crypt32 advapi32 user32 bcrypt)
orvel_windows_library(OpenSSL::SSL libssl.a OpenSSL::Crypto)
orvel_windows_library(PkgConfig::SODIUM libsodium.a)
target_compile_definitions(PkgConfig::SODIUM INTERFACE SODIUM_STATIC)
orvel_windows_library(CURL::libcurl libcurl.a OpenSSL::SSL OpenSSL::Crypto ws2_32 crypt32 bcrypt)
target_compile_definitions(CURL::libcurl INTERFACE CURL_STATICLIB)

set(ORVEL_HOST_INCLUDE /usr/include CACHE PATH "Where the header-only libraries' Debian packages put them")
set(header_dir ${CMAKE_BINARY_DIR}/host-headers)
foreach(dir nlohmann tl fmt)
  if(NOT EXISTS ${header_dir}/${dir})
    file(MAKE_DIRECTORY ${header_dir})
    file(CREATE_LINK ${ORVEL_HOST_INCLUDE}/${dir} ${header_dir}/${dir} SYMBOLIC)
  endif()
endforeach()
function(orvel_header_library target)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${header_dir})
endfunction()
orvel_header_library(nlohmann_json::nlohmann_json)
orvel_header_library(tl::expected)
orvel_header_library(fmt::fmt)
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

set(ORVEL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, from Debian's googletest package")
function(orvel_add_gtest)
  set(INSTALL_GTEST OFF)
  set(BUILD_GMOCK ON)
  add_subdirectory(${ORVEL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(name gtest gtest_main gmock gmock_main)
    # Its own code, not ours: its warnings are not errors here.
    target_compile_options(${name} PRIVATE -w)
  endforeach()
endfunction()
