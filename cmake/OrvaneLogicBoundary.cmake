# The logic library sits below the UI: none of its sources may include a QML, Qt Quick or UI header,
# and it may not link Qt Qml, Qt Quick or the UI library. Not linking Qt Qml keeps bare class
# headers such as <QQmlEngine> off its include path, but Qt's top include folder still resolves
# <QtQml/qqmlengine.h>; so every build scans the sources (cmake/check_logic_includes.py) before
# the target compiles, and a configure-time check looks at the target's link libraries. The same
# scan keeps the program (runner/) to the application's entry header.

# orvane_guard_logic_boundary(<target> <sources>...)
function(orvane_guard_logic_boundary target)
  _orvane_guard_includes(${target} logic ${ARGN})
  # Link libraries are complete only once every directory was read. A deferred call reads its
  # arguments when it runs, hence the target's name is written into it now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _orvane_check_logic_links [[${target}]])")
endfunction()

# orvane_guard_runner_boundary(<target> <sources>...): the program includes of the application
# only its entry header.
function(orvane_guard_runner_boundary target)
  _orvane_guard_includes(${target} runner ${ARGN})
endfunction()

function(_orvane_guard_includes target kind)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(_orvane_boundary_script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_logic_includes.py)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_boundary_sources.txt)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_boundary.stamp)
  string(JOIN "\n" list_text ${ARGN})
  # Written only when the list changes, so an unchanged list does not force a new scan.
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${list_text}\n" @ONLY)
  add_custom_command(OUTPUT ${stamp}
    COMMAND Python3::Interpreter ${_orvane_boundary_script}
            --sources ${list_file} --stamp ${stamp} --target ${target} --kind ${kind}
    DEPENDS ${_orvane_boundary_script} ${list_file} ${ARGN}
    COMMENT "Checking the includes of ${target}"
    VERBATIM)
  add_custom_target(${target}_boundary DEPENDS ${stamp})
  add_dependencies(${target} ${target}_boundary)
endfunction()

function(_orvane_check_logic_links target)
  get_target_property(direct ${target} LINK_LIBRARIES)
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  foreach(lib IN LISTS direct interface)
    if(lib MATCHES "^(Qt6?::(Qml|Quick)|QCoro6?::(Qml|Quick)|app$)")
      message(FATAL_ERROR "${target} links ${lib}: the logic library may not use QML, Qt Quick "
                          "or the UI library (app).")
    endif()
  endforeach()
endfunction()
