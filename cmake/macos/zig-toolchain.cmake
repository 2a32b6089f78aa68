# The part of cmake/macos-arm64.cmake and cmake/macos-x86_64.cmake that both
# share: Zig's compilers for macOS 11.0 through cmake/macos/zig-tool.sh, as
# scripts/setup-macos-toolchain.sh installs them (build-macos/toolchain, or
# the folder in the environment's KEYCAM_MACOS_TOOLCHAIN). The target and
# the minimum version are the wrapper's, so CMake adds neither -arch nor
# -mmacosx-version-min, and there is no Apple SDK to point -isysroot at.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 20.0)
set(CMAKE_SYSTEM_PROCESSOR ${keycam_macos_arch})
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "" FORCE)
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)
set(CMAKE_OSX_SYSROOT "" CACHE PATH "" FORCE)

if(DEFINED ENV{KEYCAM_MACOS_TOOLCHAIN})
  set(keycam_macos_toolchain $ENV{KEYCAM_MACOS_TOOLCHAIN})
else()
  get_filename_component(keycam_macos_toolchain ${CMAKE_CURRENT_LIST_DIR}/../../build-macos/toolchain ABSOLUTE)
endif()
set(CMAKE_C_COMPILER ${keycam_macos_toolchain}/bin/macos-${keycam_macos_arch}-cc)
set(CMAKE_CXX_COMPILER ${keycam_macos_toolchain}/bin/macos-${keycam_macos_arch}-c++)
set(CMAKE_AR ${keycam_macos_toolchain}/bin/macos-ar CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB ${keycam_macos_toolchain}/bin/macos-ranlib CACHE FILEPATH "" FORCE)

# Nothing of the build machine's libraries; its header-only libraries come in
# through cmake/macos_dependencies.cmake.
set(CMAKE_FIND_ROOT_PATH ${keycam_macos_toolchain})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
