# Seeing the game: its windows (interface and X11 backend with EWMH; XCB
# for the follower's look at one window), the
# capture of its client area (XComposite and XGetImage, XDamage to tell
# whether it was drawn on since), image files and
# text recognition (Tesseract), plus the simulated desktop for tests.
pkg_check_modules(QZ_SCREEN_X REQUIRED IMPORTED_TARGET x11 xcb xcomposite xdamage)
pkg_check_modules(QZ_TESSERACT REQUIRED tesseract)
pkg_check_modules(QZ_LEPTONICA REQUIRED IMPORTED_TARGET lept)

add_library(qz_platform_screen STATIC
  ${CMAKE_CURRENT_LIST_DIR}/windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/x11_connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/x11_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/x11_capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/tesseract_ocr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ocr_image.cpp
)
# Users see the interfaces only; X11 and Tesseract stay private to the backend.
qz_include_root(qz_platform_screen PUBLIC platform/windows.h platform/capture.h platform/text_recognizer.h platform/ocr_image.h)
qz_include_root(qz_platform_screen PRIVATE platform/linux)
target_link_libraries(qz_platform_screen PUBLIC Threads::Threads qz_platform_process PRIVATE PkgConfig::QZ_SCREEN_X ${CMAKE_DL_LIBS})
# Tesseract is loaded by the first recogniser (tesseract_ocr.cpp), not with
# the program: its headers only.
target_include_directories(qz_platform_screen PRIVATE ${QZ_TESSERACT_INCLUDE_DIRS})

# Image files (Leptonica, which comes with Tesseract), for the simulated
# desktop, the tests and the tools that take screens from files; the program
# reads none.
add_library(qz_platform_image_file STATIC ${CMAKE_CURRENT_LIST_DIR}/linux/image_file.cpp)
target_link_libraries(qz_platform_image_file PUBLIC qz_platform_screen PRIVATE PkgConfig::QZ_LEPTONICA)

add_library(qz_platform_screen_sim STATIC ${CMAKE_CURRENT_LIST_DIR}/sim/desktop_sim.cpp)
qz_include_root(qz_platform_screen_sim PUBLIC platform/sim/desktop_sim.h)
target_link_libraries(qz_platform_screen_sim PUBLIC qz_platform_screen qz_platform_image_file)

# Synthetic input (XTest), the user's idle time (screen-saver extension) and
# window activation, plus the simulated input with its virtual clock.
pkg_check_modules(QZ_INPUT_X REQUIRED IMPORTED_TARGET x11 xtst xscrnsaver)
add_library(qz_platform_input STATIC ${CMAKE_CURRENT_LIST_DIR}/linux/x11_input.cpp)
qz_include_root(qz_platform_input PUBLIC platform/input.h platform/windows.h)
qz_include_root(qz_platform_input PRIVATE platform/linux)
# The shared X connection lives in the screen backend.
target_link_libraries(qz_platform_input PUBLIC qz_platform_screen Threads::Threads PRIVATE PkgConfig::QZ_INPUT_X)

add_library(qz_platform_input_sim STATIC ${CMAKE_CURRENT_LIST_DIR}/sim/input_sim.cpp)
qz_include_root(qz_platform_input_sim PUBLIC platform/sim/input_sim.h)
target_link_libraries(qz_platform_input_sim PUBLIC qz_platform_input)
