# Cross-build for the handset's CPU: 32-bit little-endian ARM, ARMv5 class, soft float (Debian's
# armel compiler, arm-linux-gnueabi-g++). The libraries beyond the C and C++ runtimes come from the
# armel sysroot that tools/arm-sysroot lays out under build/.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabi.cmake [-DKYRU_ARM_SYSROOT=DIR] ...
#
# Test trees link their programs so that they run in place under qemu-arm (binfmt_misc): the
# dynamic loader and the libraries are taken from the sysroot by absolute path. The handset build
# (KYRU_TARGET=ON) is linked as the handset loads it, with the system's own loader.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabi)

if(NOT KYRU_ARM_SYSROOT)
  get_filename_component(KYRU_ARM_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build/arm-sysroot" ABSOLUTE)
endif()
set(KYRU_ARM_SYSROOT "${KYRU_ARM_SYSROOT}" CACHE PATH "armel libraries (tools/arm-sysroot)")
# try_compile projects read this file again and need the same answers.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KYRU_ARM_SYSROOT KYRU_TARGET)

set(CMAKE_FIND_ROOT_PATH "${KYRU_ARM_SYSROOT}" /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(_kyru_arm_libdirs "${KYRU_ARM_SYSROOT}/lib/arm-linux-gnueabi" "${KYRU_ARM_SYSROOT}/usr/lib/arm-linux-gnueabi")
string(REPLACE ";" ":" _kyru_arm_libpath "${_kyru_arm_libdirs}")

# 32-bit programs need 64-bit file offsets: directory listings fail with EOVERFLOW otherwise.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
# The packages' architecture-specific headers (opensslconf.h and friends).
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES "${KYRU_ARM_SYSROOT}/usr/include/arm-linux-gnueabi")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${KYRU_ARM_SYSROOT}/usr/include/arm-linux-gnueabi")

set(_kyru_arm_link "-Wl,-rpath-link,${_kyru_arm_libpath}")
if(NOT KYRU_TARGET)
  # DT_RPATH (not RUNPATH) so that the libraries' own dependencies are found in the sysroot too.
  string(APPEND _kyru_arm_link " -Wl,--disable-new-dtags -Wl,-rpath,${_kyru_arm_libpath}"
    " -Wl,--dynamic-linker=${KYRU_ARM_SYSROOT}/lib/ld-linux.so.3")
endif()
# What the tests' ARM programs need from their environment: glibc's iconv modules are in the
# sysroot, not where the armel glibc looks for them on the handset.
set(KYRU_TEST_ENVIRONMENT "GCONV_PATH=${KYRU_ARM_SYSROOT}/usr/lib/arm-linux-gnueabi/gconv")

set(CMAKE_EXE_LINKER_FLAGS_INIT "${_kyru_arm_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_kyru_arm_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_kyru_arm_link}")
