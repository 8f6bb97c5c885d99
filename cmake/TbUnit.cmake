# tb_expose(<target> <base> <folder>...)
# The headers a target offers to whoever links it: every header directly in
# <base>/<folder> is reachable as "<folder>/<name>.h" through a folder of links
# made for this target alone. A unit that includes a header of a unit it does
# not link therefore fails to compile: the layering is the link lines.
function(tb_expose target base)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  foreach(folder IN LISTS ARGN)
    file(GLOB headers CONFIGURE_DEPENDS ${base}/${folder}/*.h)
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(header IN LISTS headers)
      get_filename_component(name ${header} NAME)
      file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC)
    endforeach()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# tb_unit_library(<target> [SUBFOLDERS <folder>...] [LINKS <libs>...])
# A static library of every .cpp in the calling folder below src/ (and in the
# named sub-folders), offering its headers as "<folder>/<name>.h".
function(tb_unit_library target)
  cmake_parse_arguments(ARG "" "" "LINKS;SUBFOLDERS" ${ARGN})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(folders ${folder})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub IN LISTS ARG_SUBFOLDERS)
    list(APPEND folders ${folder}/${sub})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  add_library(${target} STATIC ${sources})
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  tb_expose(${target} ${CMAKE_SOURCE_DIR}/src ${folders})
endfunction()

# tb_unit_tests(<target> LINKS <libs>... [LABELS <labels>...] [RESOURCE_LOCK <name>]
#               [TIMEOUT <seconds>])
# One GoogleTest executable of every test_*.cpp in the calling folder. Tests
# that share a RESOURCE_LOCK never run at the same time. TIMEOUT (default 600)
# is the most any one test may take.
function(tb_unit_tests target)
  cmake_parse_arguments(ARG "" "RESOURCE_LOCK;TIMEOUT" "LINKS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  # A hung test (a lock wait, a modal box nobody answers) must fail, not eat CI's time.
  set(properties ENVIRONMENT "TB_SOURCE_DIR=${CMAKE_SOURCE_DIR}" TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  # Listing the tests starts the program once (under Wine for the Windows
  # build): on a busy machine that takes longer than CMake's 5 seconds.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES ${properties})
endfunction()
