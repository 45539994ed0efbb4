# The built-in application configuration (tw_config) and the generators of its constant tables.
# Included by src/shell/CMakeLists.txt.
set(TW_CONFIG_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")
set(TW_CONFIG_GEN ${CMAKE_BINARY_DIR}/config CACHE INTERNAL "")
file(MAKE_DIRECTORY ${TW_CONFIG_GEN})

pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
add_executable(embed_gen ${TW_CONFIG_DIR}/embed_gen.cpp)
target_link_libraries(embed_gen PRIVATE PkgConfig::BROTLIENC)

# tw_embed_bytes(FUNCTION FILE OUT_VAR): tw::FUNCTION() answers the raw bytes of FILE.
function(tw_embed_bytes function file out_var)
  set(out ${TW_CONFIG_GEN}/${function}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND embed_gen bytes ${out} ${function} ${file}
    DEPENDS embed_gen ${file} VERBATIM)
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()

# tw_update_settings(OUT_VAR ENDPOINT PUBKEY): a source defining the updater's two settings.
function(tw_update_settings out_var name endpoint pubkey)
  set(TW_UPDATE_ENDPOINT_VALUE ${endpoint})
  set(TW_UPDATE_PUBKEY_VALUE ${pubkey})
  set(out ${TW_CONFIG_GEN}/update_settings_${name}.cpp)
  configure_file(${TW_CONFIG_DIR}/update_settings.cpp.in ${out} @ONLY)
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()

# The page's build output: every file becomes one Brotli stream of the asset table.
set(TW_UI_DIST ${PROJECT_SOURCE_DIR}/ui/dist)
if(NOT IS_DIRECTORY ${TW_UI_DIST})
  message(WARNING "ui/dist is missing (run `make ui` first): the executable will carry no page")
endif()
file(GLOB_RECURSE tw_ui_files CONFIGURE_DEPENDS ${TW_UI_DIST}/*)
add_custom_command(OUTPUT ${TW_CONFIG_GEN}/assets_table.cpp
  COMMAND embed_gen assets ${TW_CONFIG_GEN}/assets_table.cpp ${TW_UI_DIST}
  DEPENDS embed_gen ${tw_ui_files}
  COMMENT "Compressing the page's files into the asset table" VERBATIM)

tw_embed_bytes(default_window_icon_rgba ${PROJECT_SOURCE_DIR}/icons/32x32.rgba icon_src)
add_library(tw_config STATIC
  ${TW_CONFIG_DIR}/app_config.cpp ${TW_CONFIG_DIR}/permissions.cpp
  ${TW_CONFIG_GEN}/assets_table.cpp ${icon_src})
target_include_directories(tw_config PUBLIC ${TW_CONFIG_DIR})

set(TW_UPDATE_ENDPOINT "https://updates.orvanta.com/tidewell" CACHE STRING
  "Release server of the updater; the manifest lies at {endpoint}/releases/update.json")
set(TW_UPDATE_PUBKEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNDE5NzQzMDgzQUFEMzA0RQpSV1JPTUswNkNFT1hRWmREUDNxNGh2UDVTQ2YzdEN4ZjJDQUVxWklHTWQ5Y3dMQkNvRmVSU2hHbQo="
  CACHE STRING "Base64 of the minisign public key file that signs update packages")
