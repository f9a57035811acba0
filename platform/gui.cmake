# The desktop web shell (GTK 3, WebKitGTK 4.1, Ayatana AppIndicator, X11),
# the single-instance guard and the logon start entry.
pkg_check_modules(QZ_GUI REQUIRED IMPORTED_TARGET
  gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1 x11)

# How the web views draw: the rule and the facts it reads, no GUI library.
add_library(qz_platform_web_drawing STATIC ${CMAKE_CURRENT_LIST_DIR}/linux/web_shell/drawing.cpp)
qz_include_root(qz_platform_web_drawing PUBLIC platform/linux/web_shell/drawing.h)
target_link_libraries(qz_platform_web_drawing PUBLIC qz_core)

# Whether the program and its web processes look for a session bus: the rule
# and the facts it reads, no GUI library.
add_library(qz_platform_session_bus STATIC ${CMAKE_CURRENT_LIST_DIR}/linux/web_shell/session_bus.cpp)
qz_include_root(qz_platform_session_bus PUBLIC platform/linux/web_shell/session_bus.h)
target_link_libraries(qz_platform_session_bus PUBLIC qz_core)

add_library(qz_platform_gui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/linux/web_shell/main_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/web_shell/windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/web_shell/page_scheme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/web_shell/bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/web_shell/tray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/web_shell/shortcuts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/web_shell/links.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/web_shell/site_view.cpp
)
# Users see the interface only; the GUI libraries stay private to the backend.
qz_include_root(qz_platform_gui PUBLIC platform/web_shell.h)
qz_include_root(qz_platform_gui PRIVATE platform/linux)
target_link_libraries(qz_platform_gui PUBLIC qz_core PRIVATE PkgConfig::QZ_GUI qz_platform_web_drawing qz_platform_session_bus)

# No GUI library: usable (and testable) without a display.
add_library(qz_platform_desktop STATIC
  ${CMAKE_CURRENT_LIST_DIR}/linux/single_instance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/autostart.cpp
)
qz_include_root(qz_platform_desktop PUBLIC platform/single_instance.h platform/autostart.h)
target_link_libraries(qz_platform_desktop PUBLIC qz_core)
