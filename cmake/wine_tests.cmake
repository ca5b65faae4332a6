# Tests that run under Wine, side by side.
#
#   quelltap_wine_test(NAME <name> COMMAND <command> [<arg>...]
#                      [REGISTRY] [TIMEOUT <seconds>] [ENVIRONMENT <var=value>...]
#                      [PROPERTIES <property> <value>...])
#
# adds a test whose programs run under Wine (a target's executable in COMMAND runs through the
# tree's emulator, scripts/wine-run; any other command may call scripts/wine-run itself).
# TIMEOUT defaults to 300 s; PROPERTIES are any further test properties.
#
# REGISTRY is for a test that loads the plug-in or otherwise writes its registry keys (the
# folder setting's HKLM and HKCU keys, or the installer's): those keys are fixed, so two such
# tests must not share a Wine prefix. Such a test takes one slot of the pool of prefixes (the
# ctest resource "wineprefix", QUELLTAP_WINE_PREFIX_SLOTS of them, listed in the resource spec
# file this tree's ctest reads), and scripts/wine-run runs it in that slot's copy of the tree's
# prefix. A test without REGISTRY runs in the tree's own prefix beside any other.
#
# A test that drives Wine by other means than scripts/wine-run, or that needs a prefix for
# itself alone (one inside a private mount namespace, say), is not one for the pool: give it
# a prefix and a RESOURCE_LOCK of its own.

set(QUELLTAP_WINE_PREFIX_SLOTS 8 CACHE STRING
    "How many copies of the Wine prefix the tests that write the plug-in's registry keys share")
set(QUELLTAP_WINE_RESOURCE_SPEC ${CMAKE_BINARY_DIR}/wine-prefix-slots.json)
set(slots "")
math(EXPR last "${QUELLTAP_WINE_PREFIX_SLOTS} - 1")
foreach(i RANGE ${last})
  if(slots)
    string(APPEND slots ", ")
  endif()
  string(APPEND slots "{\"id\": \"${i}\", \"slots\": 1}")
endforeach()
file(CONFIGURE OUTPUT ${QUELLTAP_WINE_RESOURCE_SPEC} CONTENT
  "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"wineprefix\": [${slots}]}]}\n")
# ctest reads it from the top of the tree: no option needed.
set(CTEST_RESOURCE_SPEC_FILE ${QUELLTAP_WINE_RESOURCE_SPEC})

function(quelltap_wine_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "REGISTRY" "NAME;TIMEOUT" "COMMAND;ENVIRONMENT;PROPERTIES")
  if(NOT arg_NAME OR NOT arg_COMMAND)
    message(FATAL_ERROR "quelltap_wine_test needs NAME and COMMAND")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quelltap_wine_test(${arg_NAME}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
  set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT ${arg_TIMEOUT} ${arg_PROPERTIES})
  if(arg_ENVIRONMENT)
    set_property(TEST ${arg_NAME} APPEND PROPERTY ENVIRONMENT ${arg_ENVIRONMENT})
  endif()
  if(arg_REGISTRY)
    set_property(TEST ${arg_NAME} PROPERTY RESOURCE_GROUPS wineprefix:1)
  endif()
endfunction()
