# norvale-tray's protocol core: records, events, validation and icon loading.
# Needs no display; the tray program links it.

add_library(norvale_tray_protocol STATIC
  ${CMAKE_CURRENT_LIST_DIR}/tray_event.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_validation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/icon_loading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/base64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decoders/signature.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decoders/decoder_helpers.cpp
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
target_link_libraries(norvale_tray_protocol
  PUBLIC norvale_common
  PRIVATE PkgConfig::NLOHMANN_JSON PkgConfig::ICU_UC PkgConfig::SPNG PkgConfig::JPEG PkgConfig::WEBP
          PkgConfig::TIFF PkgConfig::OPENEXR PkgConfig::GDK_PIXBUF PkgConfig::STB Qoi::Qoi)

if(BUILD_TESTING)
  include(${CMAKE_CURRENT_LIST_DIR}/tests/protocol_tests.cmake)
endif()
