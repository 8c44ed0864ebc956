# One library target per source folder: every .cpp/.c in the folder belongs to it.
#   pictapost_library(<target> [DEPS <targets or imported libs>...])
function(pictapost_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    # A folder whose first sources have not landed yet.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One test executable per test folder, every *.cpp in it, registered with CTest.
#   pictapost_test(<target> [DEPS ...])
function(pictapost_test target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} pp_test_runtime_folder GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    PICTAPOST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PICTAPOST_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# Sets properties of those tests of a pictapost_test target whose names match the regular
# expression, once the tests are discovered (a label, say, that a pass leaves out with
# ctest -LE).
#   pictapost_test_properties(<target> <regex> <property> <value> [<property> <value>]...)
function(pictapost_test_properties target regex)
  if(NOT TARGET ${target})
    return()
  endif()
  string(MD5 key "${regex}")
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties_${key}.cmake)
  list(JOIN ARGN " " properties)
  file(WRITE ${script} "foreach(name IN LISTS ${target}_TESTS)
  if(name MATCHES [==[${regex}]==])
    set_tests_properties(\"\${name}\" PROPERTIES ${properties})
  endif()
endforeach()
")
  # Read after the discovered tests, which the same folder's pictapost_test added first.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
