# dh_gtest_folder(LABEL <label> LIBS <libs...>)
#   Every *Test.cpp in the calling folder becomes one GoogleTest executable
#   named dh_test_<file>, registered with ctest under the given label.
#   Shared helpers of the folder (files not ending in Test.cpp) are linked into each.
function(dh_gtest_folder)
  cmake_parse_arguments(A "" "LABEL" "LIBS;EXTRA_SOURCES" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    set(target dh_test_${name})
    add_executable(${target} ${src} ${A_EXTRA_SOURCES})
    dh_warnings(${target})
    target_link_libraries(${target} PRIVATE ${A_LIBS} dh_test_support GTest::gtest GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
      DH_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
      DH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    gtest_discover_tests(${target}
      PROPERTIES LABELS ${A_LABEL}
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()

# dh_qtest(<name> SOURCES ... LIBS ...): a Qt Test executable run offscreen.
function(dh_qtest name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  set(target dh_qtest_${name})
  add_executable(${target} ${A_SOURCES})
  dh_warnings(${target})
  target_link_libraries(${target} PRIVATE ${A_LIBS} Qt6::Test Qt6::Widgets)
  target_compile_definitions(${target} PRIVATE
    DH_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    DH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${target})
  set_tests_properties(${name} PROPERTIES LABELS gui
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
