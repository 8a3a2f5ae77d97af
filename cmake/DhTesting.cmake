# Test programs are linked per folder, not per file: every link pulls in the sanitizer runtime
# and the static libraries again, so a few large programs build far quicker than many small
# ones. ctest still lists and runs every test on its own (one process per test).

# The heavy headers every test or screen file includes are compiled once for the whole build:
# the first GoogleTest program owns the GoogleTest header and the others reuse it, and the core
# screen library owns the Qt one, which the other screen libraries, the program and the Qt Test
# programs reuse (dh_reuse_pch). A precompiled Qt header of a sanitizer build is some 370 MB,
# so one per target would cost gigabytes of disk and minutes of build.
set(DH_GTEST_PCH <gtest/gtest.h> <algorithm> <filesystem> <fstream> <functional> <map>
                 <memory> <set> <sstream> <string> <vector>)
set(DH_QT_PCH <QtWidgets> <filesystem> <functional> <map> <memory> <set> <string> <vector>)

# DH_UNITY=ON (the ci preset) compiles the test programs, the screen libraries and the larger logic
# libraries several source files to a compiler run: each run of those pays for loading the Qt,
# GoogleTest or standard headers and for generating the same inline and template code again, which
# is most of a file's build under the sanitizers. The files compiled together are listed in
# cmake/DhUnityGroups.cmake; any other file is compiled on its own.
option(DH_UNITY "Compile test programs and libraries several files per compiler run" OFF)
function(dh_unity target)
  if(DH_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # A source file included into a unity file counts as a header to the compiler, which then
    # warns about every fixture in an anonymous namespace that a test class derives from.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# dh_unity_groups(<target> GROUP <files...> [GROUP <files...> ...]): the files of each GROUP
#   (paths from the project's root) are compiled together when DH_UNITY is on.
function(dh_unity_groups target)
  if(NOT DH_UNITY OR NOT TARGET ${target})
    return()
  endif()
  set(n 0)
  set(files)
  foreach(arg ${ARGN} GROUP)
    if(arg STREQUAL "GROUP")
      if(files)
        math(EXPR n "${n} + 1")
        set_source_files_properties(${files} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP g${n})
      endif()
      set(files)
    else()
      list(APPEND files ${PROJECT_SOURCE_DIR}/${arg})
    endif()
  endforeach()
endfunction()

# dh_reuse_pch(<target> <kind> <headers...>): the first target of a kind compiles the headers,
# every later one reuses that target's precompiled header. The reusing targets compile with the
# same flags; macros of their own (test data paths, Qt Test's build folder) are not used by
# these headers, so the compiler accepts the shared header for them.
function(dh_reuse_pch target kind)
  get_property(owner GLOBAL PROPERTY DH_PCH_OWNER_${kind})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
    set_property(GLOBAL PROPERTY DH_PCH_OWNER_${kind} ${target})
  endif()
endfunction()

# Every screen and Qt Test source file includes its own moc output at its end ("moc_<name>.cpp"
# for the class its header declares, "<name>.moc" for classes of the file itself), so the moc code
# is compiled with the file that implements the class and AUTOMOC's mocs_compilation.cpp is left
# empty. dh_skip_pch_for_mocs(<target>) keeps the precompiled Qt header away from that empty file:
# loading the header alone costs seconds.
function(dh_skip_pch_for_mocs target)
  get_target_property(bin ${target} BINARY_DIR)
  set_source_files_properties(${bin}/${target}_autogen/mocs_compilation.cpp
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# dh_screen_library(<target>): a screen library (or the program's library) takes the shared Qt
#   header and joins the unity build.
function(dh_screen_library target)
  dh_reuse_pch(${target} qt ${DH_QT_PCH})
  dh_unity(${target})
  dh_skip_pch_for_mocs(${target})
endfunction()

# dh_gtest_folder(LABEL <label> LIBS <libs...> [EXTRA_SOURCES ...] [OWN_PROCESS <file>...]
#                 [THREADS <pattern>...])
#   Every *Test.cpp in the calling folder goes into one GoogleTest program named after the
#   folder (dh_test_core, dh_test_register, ...), its tests registered with ctest one by one
#   under the given label. A file named in OWN_PROCESS gets a program of its own,
#   dh_test_<file>, for tests that must not share a process image with the others.
#   Shared helpers of the folder (EXTRA_SOURCES) are linked into each program. THREADS names
#   (GoogleTest patterns) the tests that take the folder's paths of work on another thread:
#   the ThreadSanitizer build (DH_TSAN) registers those alone, under the label "threads".
function(dh_gtest_folder)
  cmake_parse_arguments(A "" "LABEL" "LIBS;EXTRA_SOURCES;OWN_PROCESS;THREADS" ${ARGN})
  set(filter)
  if(DH_TSAN)
    if(NOT A_THREADS)
      return()
    endif()
    set(A_LABEL threads)
    list(JOIN A_THREADS ":" filter)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(shared)
  set(own)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    if(name IN_LIST A_OWN_PROCESS)
      list(APPEND own ${src})
    else()
      list(APPEND shared ${src})
    endif()
  endforeach()
  if(shared)
    dh_gtest_program(dh_test_${folder} LABEL ${A_LABEL} LIBS ${A_LIBS} SOURCES ${shared} ${A_EXTRA_SOURCES}
                     FILTER "${filter}")
  endif()
  foreach(src ${own})
    get_filename_component(name ${src} NAME_WE)
    dh_gtest_program(dh_test_${name} LABEL ${A_LABEL} LIBS ${A_LIBS} SOURCES ${src} ${A_EXTRA_SOURCES}
                     FILTER "${filter}")
  endforeach()
endfunction()

# dh_gtest_program(<target> LABEL <label> LIBS ... SOURCES ... [FILTER <gtest filter>]): one
#   GoogleTest program, registering the tests FILTER names (all without one).
function(dh_gtest_program target)
  cmake_parse_arguments(A "" "LABEL;FILTER" "LIBS;SOURCES" ${ARGN})
  set(filter)
  if(A_FILTER)
    set(filter TEST_FILTER "${A_FILTER}")
  endif()
  add_executable(${target} ${A_SOURCES})
  dh_warnings(${target})
  target_link_libraries(${target} PRIVATE ${A_LIBS} dh_test_support GTest::gtest GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    DH_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    DH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  dh_reuse_pch(${target} gtest ${DH_GTEST_PCH})
  dh_unity(${target})
  # The list of tests is read when ctest starts, not at every link.
  gtest_discover_tests(${target}
    ${filter}
    PROPERTIES LABELS ${A_LABEL}
    DISCOVERY_TIMEOUT 120
    DISCOVERY_MODE PRE_TEST)
endfunction()

# dh_qtest_program(<target> SOURCES ... LIBS ...)
#   One Qt Test program holding several test classes; each file ends in DH_QTEST_MAIN(Class)
#   (tests/support/QtTestMain.h) in place of QTEST_MAIN, and the program runs the class named
#   by its first argument.
function(dh_qtest_program target)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET ${target})
    add_executable(${target} ${PROJECT_SOURCE_DIR}/tests/support/QtTestMain.cpp)
    dh_warnings(${target})
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE Qt6::Test Qt6::Widgets)
    target_compile_definitions(${target} PRIVATE
      DH_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
      DH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    dh_reuse_pch(${target} qt ${DH_QT_PCH})
    dh_unity(${target})
    dh_skip_pch_for_mocs(${target})
  endif()
  target_sources(${target} PRIVATE ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS})
endfunction()

# dh_qtest(<name> PROGRAM <target> CLASS <Class> [LABELS ...]): registers the test class
#   <Class> of the Qt Test program <target> with ctest as <name>, run offscreen.
function(dh_qtest name)
  cmake_parse_arguments(A "" "PROGRAM;CLASS" "LABELS" ${ARGN})
  if(NOT A_LABELS)
    set(A_LABELS gui)
  endif()
  add_test(NAME ${name} COMMAND ${A_PROGRAM} ${A_CLASS})
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
