# Writes the ctest tests of one GoogleTest binary, run after the binary is built (see kv_test_program in
# tests/CMakeLists.txt): cmake -D NAME=VALUE... -P test_discovery.cmake with
#   EXECUTABLE   the test binary; EMULATOR: what runs it in a cross build (a list, may be empty)
#   WORKING_DIR  where its tests run; PREFIX: put before every test name
#   SPLIT        suites registered one test per case, or ALL for every suite of the binary
#   PROPERTIES   test properties (name value ...) given to every test
#   TIMEOUT      seconds --gtest_list_tests may take; OUTPUT: the ctest file written
# Every other suite is one test that runs its cases in one process (--gtest_filter=Suite.*), named after
# the suite; a case of a split suite is a test named Suite.Case as GoogleTest lists it.
cmake_minimum_required(VERSION 3.20)

foreach(required IN ITEMS EXECUTABLE WORKING_DIR TIMEOUT OUTPUT)
  if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
    message(FATAL_ERROR "test_discovery.cmake: ${required} is not set")
  endif()
endforeach()

execute_process(
  COMMAND ${EMULATOR} "${EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT ${TIMEOUT}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EMULATOR} ${EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()

# The listing: "Suite." lines, each followed by its "  Case" lines; a parameterized suite or case carries
# "  # TypeParam = ..." or "  # GetParam() = ...", which is no part of its name. Names are made of
# letters, digits, '_' and '/', so a filter of the exact name selects exactly that case; anything else
# could not be selected alone and is refused.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  elseif(line MATCHES "^([A-Za-z0-9_/]+)\\.( +#.*)?$")
    set(suite ${CMAKE_MATCH_1})
    list(APPEND suites ${suite})
    set(cases_${suite})
  elseif(NOT suite STREQUAL "" AND line MATCHES "^  ([A-Za-z0-9_/]+)( +#.*)?$")
    list(APPEND cases_${suite} ${CMAKE_MATCH_1})
  else()
    message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests: unexpected line '${line}'")
  endif()
endforeach()

foreach(split_suite IN LISTS SPLIT)
  if(NOT split_suite STREQUAL "ALL" AND NOT split_suite IN_LIST suites)
    message(FATAL_ERROR "${EXECUTABLE} has no test suite ${split_suite} to register case by case")
  endif()
endforeach()

# A CMake argument that reads back as VALUE.
function(quoted var value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "$" "\\$" value "${value}")
  string(REPLACE ";" "\\;" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(${var} "\"${value}\"" PARENT_SCOPE)
endfunction()

set(command)
foreach(word IN LISTS EMULATOR ITEMS "${EXECUTABLE}")
  quoted(word "${word}")
  string(APPEND command " ${word}")
endforeach()

# ctest counts a test as skipped only when GoogleTest's summary says that every case it ran was skipped
# and nothing was printed after it: a failure, or a sanitizer's report at exit, still fails the test.
set(all_skipped
  "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*$")
set(common_properties WORKING_DIRECTORY "${WORKING_DIR}" SKIP_REGULAR_EXPRESSION "${all_skipped}" ${PROPERTIES})
set(properties)
foreach(word IN LISTS common_properties)
  quoted(word "${word}")
  string(APPEND properties " ${word}")
endforeach()

set(script "")
set(count 0)
foreach(suite IN LISTS suites)
  # Disabled suites and cases stay out, as in a run of the whole binary.
  if(suite MATCHES "^DISABLED_|/DISABLED_")
    continue()
  endif()
  set(enabled)
  foreach(case IN LISTS cases_${suite})
    if(NOT case MATCHES "^DISABLED_")
      list(APPEND enabled ${case})
    endif()
  endforeach()
  if(NOT enabled)
    continue()
  endif()
  if("ALL" IN_LIST SPLIT OR suite IN_LIST SPLIT)
    set(tests)
    foreach(case IN LISTS enabled)
      list(APPEND tests "${suite}.${case}")
    endforeach()
    set(filters ${tests})
  else()
    set(tests ${suite})
    set(filters "${suite}.*")
  endif()
  foreach(test filter IN ZIP_LISTS tests filters)
    quoted(name "${PREFIX}${test}")
    string(APPEND script "add_test(${name}${command} \"--gtest_filter=${filter}\")\n"
                         "set_tests_properties(${name} PROPERTIES${properties})\n")
    math(EXPR count "${count} + 1")
  endforeach()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} lists no test")
endif()
file(WRITE "${OUTPUT}" "${script}")
