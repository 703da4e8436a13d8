# Every dependency is a Debian package here, a Homebrew formula on macOS and a vcpkg port on Windows.
find_package(Qt6 6.2 REQUIRED COMPONENTS Core Gui Widgets Network)
find_package(CURL REQUIRED)
# The system's store of secrets: Debian qtkeychain-qt6-dev, Homebrew qtkeychain, vcpkg qtkeychain-qt6.
find_package(Qt6Keychain REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LIBPLIST REQUIRED IMPORTED_TARGET libplist-2.0)
include(${CMAKE_CURRENT_LIST_DIR}/PropertyListApi.cmake)
# The SHA-256 of the staged packs (Windows has its own, in CNG); the tests' HTTPS server needs it too.
if(NOT WIN32 OR ZT_BUILD_TESTS)
  find_package(OpenSSL REQUIRED)
endif()

if(ZT_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  # Compressed answers for the tests of the answer limit (the test server's own compression
  # cannot stack encodings or inflate to gigabytes).
  find_package(ZLIB REQUIRED)
endif()
