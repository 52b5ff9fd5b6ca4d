# What the Windows cross build takes from the build machine instead of
# pkg-config packages: nlohmann-json's headers (header-only; Debian's copy,
# through a folder holding only them, so no other header of the build machine
# is seen) and GoogleTest built from Debian's sources (libgtest-dev).
set(_only_json "${PROJECT_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${_only_json}")
if(NOT EXISTS "${_only_json}/nlohmann")
  file(CREATE_LINK /usr/include/nlohmann "${_only_json}/nlohmann" SYMBOLIC)
endif()
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE "${_only_json}")
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
unset(_only_json)

if(VELMORIA_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  # Its own CMake files define the GTest:: names.
  add_subdirectory(/usr/src/googletest "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()
