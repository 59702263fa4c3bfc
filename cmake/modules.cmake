# A module is a static library made of every .cpp under the given folders.
# Folders may still be empty while a module is being written: the module is
# then an interface library, so dependants already link against it.
function(project_module name)
  cmake_parse_arguments(M "" "BASE;KEEP" "DIRS;DEPS;EXCLUDE" ${ARGN})
  set(srcs "")
  foreach(d ${M_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${M_BASE}/${d}/*.cpp ${M_BASE}/${d}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  list(REMOVE_DUPLICATES srcs)
  foreach(x ${M_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${x}")
  endforeach()
  if(M_KEEP)
    list(FILTER srcs INCLUDE REGEX "${M_KEEP}")
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${M_BASE})
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${M_BASE})
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
endfunction()

# One GoogleTest executable per test folder; it is registered in CTest only
# when the folder holds test sources.
function(project_tests name)
  cmake_parse_arguments(T "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${T_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${T_DIR})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    TEST_SOURCE_DIR="${T_DIR}"
    CIVSIM_EXE="$<TARGET_FILE:civsim>"
    PROJECT_SOURCE_DIR_PATH="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()

# Benchmarks are built on demand (target `benchmarks`) and never run by CTest.
if(NOT TARGET benchmarks)
  add_custom_target(benchmarks)
endif()
function(project_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_DEPS} Threads::Threads)
  if(TARGET benchmark::benchmark)
    target_link_libraries(${name} PRIVATE benchmark::benchmark)
  endif()
  target_compile_definitions(${name} PRIVATE CIVSIM_EXE="$<TARGET_FILE:civsim>")
  add_dependencies(benchmarks ${name})
endfunction()
