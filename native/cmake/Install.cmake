# The Linux install layout. `cmake --install <build> --prefix <prefix>` gives
#
#   <prefix>/Quorvi.app/bin/quorvi                        the program
#   <prefix>/Quorvi.app/lib/web-extensions/quorvi-page-events.so
#                                                         the web-process extension (found from the program)
#   <prefix>/Quorvi.app/share/icons/quorvi-tray.png       the status-bar icon (found from the program)
#   <prefix>/Quorvi.app/share/runtime-packages           the Debian packages it depends on
#   <prefix>/share/applications/app.quorvi.desktop.desktop
#       the launcher entry: Exec=<prefix>/Quorvi.app/bin/quorvi %u, the quorvi-desktop link scheme
#
# Component "app" is the application directory alone: what an update archive carries and an
# update replaces. Component "desktop-entry" is the launcher entry. It stays outside the
# application directory because it names where that directory is installed, which an update
# archive cannot know, and because an update would otherwise remove it. With the prefixes
# ~/.local and /usr/local it lands where the desktop looks for launcher entries.
include_guard(GLOBAL)

if(NOT TARGET quorvi)
  return()
endif()

set(QUORVI_INSTALL_APP_DIR "Quorvi.app")

install(TARGETS quorvi RUNTIME DESTINATION "${QUORVI_INSTALL_APP_DIR}/bin" COMPONENT app)
install(TARGETS quorvi_page_events LIBRARY DESTINATION "${QUORVI_INSTALL_APP_DIR}/lib/web-extensions" COMPONENT app)
install(FILES "${CMAKE_CURRENT_LIST_DIR}/../icons/icon.png"
        DESTINATION "${QUORVI_INSTALL_APP_DIR}/share/icons" RENAME quorvi-tray.png COMPONENT app)
install(FILES "${CMAKE_CURRENT_LIST_DIR}/../app/runtime-packages"
        DESTINATION "${QUORVI_INSTALL_APP_DIR}/share" COMPONENT app)

block(SCOPE_FOR VARIABLES)
  file(READ "${CMAKE_CURRENT_LIST_DIR}/../app/quorvi.conf.json" conf)
  string(JSON product_name GET "${conf}" productName)
  string(JSON identifier GET "${conf}" identifier)
  string(JSON schemes GET "${conf}" deepLink desktop schemes)
  string(JSON scheme_count LENGTH "${schemes}")
  set(mime_types "")
  math(EXPR last "${scheme_count} - 1")
  foreach(i RANGE ${last})
    string(JSON scheme GET "${schemes}" ${i})
    string(APPEND mime_types "x-scheme-handler/${scheme};")
  endforeach()

  # Written at install time: the entry names the prefix given to `cmake --install`.
  set(script "${CMAKE_BINARY_DIR}/quorvi_install_desktop_entry.cmake")
  file(CONFIGURE OUTPUT "${script}" @ONLY CONTENT [=[
set(app_dir "${CMAKE_INSTALL_PREFIX}/@QUORVI_INSTALL_APP_DIR@")
get_filename_component(app_dir "${app_dir}" ABSOLUTE)
if(app_dir MATCHES "[\r\n]")
  message(FATAL_ERROR "the install prefix must not contain a line break")
endif()
set(program "${app_dir}/bin/quorvi")
# An Exec argument with a reserved character goes in double quotes, with " ` $ \ escaped; a
# literal % is written %%. Then the whole value is escaped once more as a desktop-file string.
if(program MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${program}")
  set(exec "\"${exec}\"")
else()
  set(exec "${program}")
endif()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\\" "\\\\" icon "${app_dir}/share/icons/quorvi-tray.png")
set(entry "@CMAKE_BINARY_DIR@/desktop-entry/@identifier@.desktop")
file(WRITE "${entry}" "[Desktop Entry]
Type=Application
Name=@product_name@
Comment=Record meetings and lectures and turn them into Notes
Exec=${exec} %u
Icon=${icon}
Terminal=false
Categories=Office;AudioVideo;
MimeType=@mime_types@
StartupNotify=true
")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${entry}")
]=])
  install(SCRIPT "${script}" COMPONENT desktop-entry)
endblock()
