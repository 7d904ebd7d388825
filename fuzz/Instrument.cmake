# Included by the top-level CMakeLists.txt when MORVENIC_FUZZ is on, before any target: every
# library is built with libFuzzer's coverage and with AddressSanitizer and
# UndefinedBehaviorSanitizer, so that the fuzz targets see into the code they drive.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR
    "MORVENIC_FUZZ needs clang (libFuzzer); this build uses ${CMAKE_CXX_COMPILER_ID} "
    "${CMAKE_CXX_COMPILER}. Configure a fresh build folder with "
    "-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++.")
endif()
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=fuzzer")
check_cxx_source_compiles([=[
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
]=] MORVENIC_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(NOT MORVENIC_HAVE_LIBFUZZER)
  message(FATAL_ERROR
    "MORVENIC_FUZZ: ${CMAKE_CXX_COMPILER} cannot link a libFuzzer target "
    "(-fsanitize=fuzzer); on Debian install libclang-rt-14-dev.")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                    -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
