# One interface target carries the language level, warnings and sanitizer flags for every target.
add_library(navikit_options INTERFACE)
target_compile_features(navikit_options INTERFACE cxx_std_20)
target_compile_options(navikit_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
# Frame pointers let the crash handler walk back from a fault in a library to our own code.
target_compile_options(navikit_options INTERFACE -fno-omit-frame-pointer)
if(NAVIKIT_WERROR)
  target_compile_options(navikit_options INTERFACE -Werror)
endif()
if(NAVIKIT_SANITIZE)
  target_compile_options(navikit_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                   -fno-sanitize-recover=undefined)
  target_link_options(navikit_options INTERFACE -fsanitize=address,undefined)
endif()
# Fuzzing build (clang only): every library gets libFuzzer's coverage hooks and the sanitizers; the
# targets under fuzz/ add the libFuzzer driver at link time.
option(NAVIKIT_FUZZ "Build the libFuzzer targets under fuzz/ (clang only)" OFF)
if(NAVIKIT_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(navikit_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                   -fno-sanitize-recover=undefined)
  target_link_options(navikit_options INTERFACE -fsanitize=address,undefined)
endif()
# Hardening, as Debian builds its packages: the program loads user files and hands packages to an
# installer. Fortified functions need optimisation, and the sanitizers and the fuzzer do their own
# checking: those builds go without.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set_property(TARGET navikit_options PROPERTY INTERFACE_POSITION_INDEPENDENT_CODE ON)
target_compile_options(navikit_options INTERFACE -fstack-protector-strong)
target_link_options(navikit_options INTERFACE -Wl,-z,relro,-z,now)
if(NOT NAVIKIT_SANITIZE AND NOT NAVIKIT_FUZZ)
  target_compile_options(navikit_options INTERFACE
                         "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
