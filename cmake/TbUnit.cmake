# tb_unit_library(<target> [LINKS <libs>...])
# A static library of every .cpp in the calling folder (an interface library
# while the folder has none yet), so that units can grow file by file. Files
# named form_*.cpp are the unit's Qt windows and stay out of it: see
# tb_unit_windows.
function(tb_unit_library target)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/form_[^/]*\\.cpp$")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_LINKS})
  endif()
endfunction()

# tb_unit_windows(<target> LINKS <libs>...)
# The unit's Qt windows (its form_*.cpp) as a library of their own, which only
# the windowed program and the window tests link; nothing without TB_BUILD_GUI.
function(tb_unit_windows target)
  if(NOT TB_BUILD_GUI)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/form_*.cpp)
  add_library(${target} STATIC ${sources})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  target_link_libraries(${target} PUBLIC ${ARG_LINKS} Qt6::Widgets)
endfunction()

# tb_unit_tests(<target> LINKS <libs>... [LABELS <labels>...] [RESOURCE_LOCK <name>])
# One GoogleTest executable of every test_*.cpp in the calling folder. Tests
# that share a RESOURCE_LOCK never run at the same time.
function(tb_unit_tests target)
  cmake_parse_arguments(ARG "" "RESOURCE_LOCK" "LINKS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  # A hung test (a lock wait, a modal box nobody answers) must fail, not eat CI's time.
  set(properties ENVIRONMENT "TB_SOURCE_DIR=${CMAKE_SOURCE_DIR}" TIMEOUT 600)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()
