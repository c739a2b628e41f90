# The bundled font of the screens: the faces of the pinned registry package that
# scripts/install-fonts.sh installs, and its licence, copied into a target's resources under
# :/Orvane/fonts. Nothing is downloaded here or at run time.

if(DEFINED ENV{ORVANE_DEPS_DIR} AND NOT "$ENV{ORVANE_DEPS_DIR}" STREQUAL "")
  set(orvane_deps_dir "$ENV{ORVANE_DEPS_DIR}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(orvane_deps_dir "$ENV{XDG_CACHE_HOME}/orvane-deps")
else()
  set(orvane_deps_dir "$ENV{HOME}/.cache/orvane-deps")
endif()
set(ORVANE_FONT_PACKAGE_DIR "${orvane_deps_dir}/npm/node_modules/@expo-google-fonts/montserrat"
  CACHE PATH "The installed font package (scripts/install-fonts.sh)")

# The weights the type scale uses.
set(ORVANE_FONT_FACES 400Regular 500Medium 600SemiBold 700Bold)

function(orvane_bundle_fonts target)
  set(files)
  foreach(face IN LISTS ORVANE_FONT_FACES)
    set(file "${ORVANE_FONT_PACKAGE_DIR}/${face}/Montserrat_${face}.ttf")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "The font ${file} is missing: run scripts/install-deps.sh (or "
                          "scripts/install-fonts.sh) first")
    endif()
    set_source_files_properties("${file}" PROPERTIES QT_RESOURCE_ALIAS "Montserrat_${face}.ttf")
    list(APPEND files "${file}")
  endforeach()
  set(licence "${ORVANE_FONT_PACKAGE_DIR}/LICENSE_FONT")
  if(EXISTS "${licence}")
    set_source_files_properties("${licence}" PROPERTIES QT_RESOURCE_ALIAS "OFL.txt")
    list(APPEND files "${licence}")
  endif()
  qt_add_resources(${target} orvane_fonts PREFIX /Orvane/fonts FILES ${files})
endfunction()
