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

# The symbols of the screens (the Material Icons face, drawn by name through its ligatures) and the
# country flags, both from the system's packages (scripts/install-deps.sh): the face joins the fonts,
# the flags land under :/Orvane/flags/<two-letter code>.svg.
set(ORVANE_SYMBOL_FONT
  "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"
  CACHE FILEPATH "The symbol face (package fonts-material-design-icons-iconfont)")
set(ORVANE_FLAGS_DIR "/usr/share/iso-flags-svg/country-squared"
  CACHE PATH "The square country flags (package iso-flags-svg)")

function(orvane_bundle_symbols_and_flags target)
  if(NOT EXISTS "${ORVANE_SYMBOL_FONT}")
    message(FATAL_ERROR "The symbol face ${ORVANE_SYMBOL_FONT} is missing: run scripts/install-deps.sh")
  endif()
  set_source_files_properties("${ORVANE_SYMBOL_FONT}" PROPERTIES QT_RESOURCE_ALIAS "MaterialIcons.ttf")
  qt_add_resources(${target} orvane_symbols PREFIX /Orvane/fonts FILES "${ORVANE_SYMBOL_FONT}")
  # Country codes only: the package's regional flags start with an underscore.
  file(GLOB flags "${ORVANE_FLAGS_DIR}/[a-z][a-z].svg")
  if(NOT flags)
    message(FATAL_ERROR "No flags in ${ORVANE_FLAGS_DIR}: run scripts/install-deps.sh")
  endif()
  foreach(flag IN LISTS flags)
    get_filename_component(name "${flag}" NAME)
    set_source_files_properties("${flag}" PROPERTIES QT_RESOURCE_ALIAS "${name}")
  endforeach()
  qt_add_resources(${target} orvane_flags PREFIX /Orvane/flags FILES ${flags})
endfunction()
