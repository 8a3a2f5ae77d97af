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
