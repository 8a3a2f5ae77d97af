# DH_SANITIZE=ON builds everything with AddressSanitizer and UBSan (the ci preset). The ci preset
# keeps line tables only (-g1): the sanitizers' reports still name the function, file and line of
# every frame, and a screen file compiles in about half the time it takes with full debug info.
option(DH_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(DH_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # A position-independent sanitizer build carries a million relative relocations per test
  # program, which the loader applies at every start: with one process per test that is
  # minutes of a test run. Executables of this build are linked at a fixed address instead.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# DH_TSAN=ON builds with ThreadSanitizer instead (the tsan preset): the logic libraries and the test
# programs of the folders whose routines hand work to another thread, with only the tests that take
# those paths registered (dh_gtest_folder's THREADS), under the label "threads".
option(DH_TSAN "Build with ThreadSanitizer" OFF)
if(DH_TSAN)
  if(DH_SANITIZE)
    message(FATAL_ERROR "DH_TSAN and DH_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
