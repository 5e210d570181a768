# Flags live on small interface targets that every target links, so that one
# place decides the warning level and the sanitizers of the whole build.

add_library(korvanta_warnings INTERFACE)
target_compile_options(korvanta_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference
  -Wimplicit-fallthrough -Wformat=2)
if(KORVANTA_WERROR)
  target_compile_options(korvanta_warnings INTERFACE -Werror)
endif()

# Fuzz builds instrument every library for coverage and run with AddressSanitizer
# and UndefinedBehaviorSanitizer unless told otherwise; only the fuzz targets
# themselves link libFuzzer's main (fuzz/CMakeLists.txt).
if(KORVANTA_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KORVANTA_BUILD_FUZZ needs clang (configure with CXX=clang++)")
  endif()
  if(NOT KORVANTA_SANITIZE)
    set(KORVANTA_SANITIZE "address,undefined")
  endif()
endif()

add_library(korvanta_sanitizers INTERFACE)
if(KORVANTA_BUILD_FUZZ)
  target_compile_options(korvanta_sanitizers INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(KORVANTA_SANITIZE)
  target_compile_options(korvanta_sanitizers INTERFACE
    -fsanitize=${KORVANTA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(korvanta_sanitizers INTERFACE -fsanitize=${KORVANTA_SANITIZE})
endif()

# Test-only code may use looser warnings (GoogleTest macros trip -Wconversion).
add_library(korvanta_test_warnings INTERFACE)
target_compile_options(korvanta_test_warnings INTERFACE -Wall -Wextra)
if(KORVANTA_WERROR)
  target_compile_options(korvanta_test_warnings INTERFACE -Werror)
endif()
