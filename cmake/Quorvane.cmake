# quorvane_subsystem(<target> [DEPS libs...])
# One static library per source directory: every .cpp/.h at the top of the calling directory.
# New files are picked up on the next build (CONFIGURE_DEPENDS), so adding a type never edits CMake.
function(quorvane_subsystem target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/Quorvane)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  # When the glob finds new or removed files, make moc run again: its step only watches the headers
  # it already knows, so a new Q_OBJECT header would otherwise link without its moc code.
  set(listfile ${CMAKE_CURRENT_BINARY_DIR}/${target}.sources)
  string(REPLACE ";" "\n" listing "${sources}")
  if(EXISTS ${listfile})
    file(READ ${listfile} previous)
    if(NOT previous STREQUAL listing)
      file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    endif()
  endif()
  file(WRITE ${listfile} "${listing}")
endfunction()

# quorvane_add_test(<name> SOURCES files... [LIBS libs...] [ENV k=v...] [WRAPPER cmd...] [TIMEOUT s] [LABELS l...])
# A QtTest executable run offscreen by ctest, unless WRAPPER runs it inside a real desktop session.
function(quorvane_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV;WRAPPER;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} quorvane_testsupport Qt6::Test)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 180)
  endif()
  add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
  set(env "QT_QPA_PLATFORM=offscreen" "QT_QUICK_BACKEND=software" "QT_QUICK_CONTROLS_STYLE=Basic" ${ARG_ENV})
  if(ARG_WRAPPER)
    set(env ${ARG_ENV})
  endif()
  if(QUORVANE_SANITIZE)
    # Leaks count in the unit tests; a real desktop session (X, keyring, sound server) is left out.
    if(ARG_WRAPPER)
      list(APPEND env "ASAN_OPTIONS=${QUORVANE_ASAN_OPTIONS}:detect_leaks=0")
    else()
      list(APPEND env "ASAN_OPTIONS=${QUORVANE_ASAN_OPTIONS}:detect_leaks=1"
        "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizer/lsan.supp:print_suppressions=0")
    endif()
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${env}")
  if(ARG_WRAPPER)
    # Real-desktop tests wait on a real X server: alone, a busy machine cannot starve them.
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  # CI runs the tests labelled "sanitize" a second time, sanitized; this target builds only them.
  if("sanitize" IN_LIST ARG_LABELS)
    add_dependencies(sanitize_checks ${name})
  endif()
endfunction()

# quorvane_module(<target> <name> SOURCES files... [LIBS libs...])
# A module the app loads when a feature first needs it (platform/linux/LazyModule), so that starting the
# app never maps what it links: <name>.so in lib/<multiarch>/quorvane beside bin/, built there and installed there.
# Building the app builds its modules.
function(quorvane_module target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${QUORVANE_MODULE_OUTPUT_DIR})
  install(TARGETS ${target} LIBRARY DESTINATION ${QUORVANE_MODULE_DIR})
  set_property(GLOBAL APPEND PROPERTY QUORVANE_MODULES ${target})
endfunction()
