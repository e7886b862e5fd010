# norvale-tray's protocol core: records, events, validation and icon loading.
# Needs no display; the tray program links it.

find_package(nlohmann_json 3.10 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)
pkg_check_modules(TRAY_IMAGE REQUIRED IMPORTED_TARGET spng libjpeg libwebp libwebpdemux libtiff-4 OpenEXR
  gdk-pixbuf-2.0)
find_path(TRAY_QOI_INCLUDE qoi.h REQUIRED)
find_path(TRAY_STB_INCLUDE stb_image.h PATH_SUFFIXES stb REQUIRED)
find_library(TRAY_STB_LIBRARY stb REQUIRED)

add_library(norvale_tray_protocol STATIC
  ${CMAKE_CURRENT_LIST_DIR}/tray_event.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_validation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/icon_loading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/base64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decoders/signature.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decoders/png.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decoders/jpeg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decoders/stb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decoders/bmp_rle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decoders/webp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decoders/tiff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decoders/exr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decoders/qoi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decoders/pnm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decoders/farbfeld.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decoders/dds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decoders/ico.cpp)
target_include_directories(norvale_tray_protocol PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_include_directories(norvale_tray_protocol PRIVATE ${TRAY_QOI_INCLUDE} ${TRAY_STB_INCLUDE})
target_link_libraries(norvale_tray_protocol
  PUBLIC norvale_common
  PRIVATE nlohmann_json::nlohmann_json ICU::uc PkgConfig::TRAY_IMAGE ${TRAY_STB_LIBRARY})

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/protocol_tests.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/tests/protocol_tests.cmake)
endif()
