include_guard(GLOBAL)

# Every outside library and tool the build uses, found once and the same way:
# a library through its pkg-config file (an imported target PkgConfig::<NAME>),
# a header-only library that ships none by its header, a tool on PATH.
# The Debian package of each is in scripts/deps/.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(NLOHMANN_JSON REQUIRED IMPORTED_TARGET nlohmann_json>=3.11)
pkg_check_modules(CLI11 REQUIRED IMPORTED_TARGET CLI11)
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

# GLib, GTK and WebKitGTK: the webview framework, the status item, the event loop.
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)

# X11 key grabs; Dear ImGui on GLFW and OpenGL for the picker.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(GL REQUIRED IMPORTED_TARGET gl)
# The picker finds its fonts by family and language.
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# Debian's ImGui package keeps the platform back ends in a folder of their own.
find_path(IMGUI_BACKENDS_DIR imgui_impl_glfw.h PATH_SUFFIXES imgui/backends REQUIRED)

# Image decoders of the tray's icons (stb also scales the window icon and reads the picker's).
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(OPENEXR REQUIRED IMPORTED_TARGET OpenEXR)
# Run-length compressed BMP, which stb does not read.
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)

find_path(QOI_INCLUDE_DIR qoi.h REQUIRED)
add_library(Qoi::Qoi INTERFACE IMPORTED)
target_include_directories(Qoi::Qoi INTERFACE ${QOI_INCLUDE_DIR})

find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(Asio::Asio INTERFACE IMPORTED)
target_include_directories(Asio::Asio INTERFACE ${ASIO_INCLUDE_DIR})
# Asio guesses what the standard library offers, and its guesses can fail:
# clang 14 with libstdc++ has C++20 coroutines, but Asio does not detect them;
# it sees libstdc++'s aligned_alloc only when a standard header came before it,
# so a file that includes Asio first would free with operator delete what
# another allocated with aligned_alloc. Say what there is, the same for every file.
target_compile_definitions(Asio::Asio INTERFACE ASIO_HAS_CO_AWAIT=1 ASIO_HAS_STD_COROUTINE=1
  ASIO_HAS_STD_ALIGNED_ALLOC=1 ASIO_NO_DEPRECATED)

find_program(BROTLI_PROGRAM brotli REQUIRED)
find_program(GDBUS_CODEGEN_PROGRAM gdbus-codegen REQUIRED)

if(BUILD_TESTING)
  pkg_check_modules(GTEST REQUIRED IMPORTED_TARGET gtest_main)
  # The tray's tests build animated WebP and compressed PNG icons of their own.
  pkg_check_modules(WEBPMUX REQUIRED IMPORTED_TARGET libwebpmux)
  pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
  # The cursor the screen shows, which tells a test what is under the pointer.
  pkg_check_modules(XFIXES REQUIRED IMPORTED_TARGET xfixes)
endif()
if(NORVALE_BENCH)
  pkg_check_modules(BENCHMARK REQUIRED IMPORTED_TARGET benchmark)
  pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst)
endif()
