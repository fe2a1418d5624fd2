# The application context and the embedded web client.
#
#   quorvi_app_dist_dir(<var>)
#       The web client's build output, from "frontendDist" of native/app/quorvi.conf.json
#       (relative paths in the configuration are taken from native/, the package folder).
#   quorvi_build_web(OUT_STAMP <var>)
#       Only with QUORVI_BUILD_WEB: runs the web build (npm --prefix web run build) with the build
#       settings in its environment and sets <var> to the stamp it touches when done (empty
#       otherwise). Defines the target quorvi_web_build.
#   quorvi_embed_assets(TARGET <lib> DIST <dir> [DEPENDS <files>...] [QUALITY <0-11>])
#       A static library with the brotli-compressed files of <dir> and the table behind
#       quorvi::app::embedded_assets(). Call it in the same CMakeLists.txt as quorvi_build_web
#       and pass that stamp as DEPENDS.
#   quorvi_app_context(TARGET <lib> ASSETS <embedded lib>)
#       A static library with quorvi::app::generated_context() (src/app/context.cpp), the build
#       settings and configuration files compiled in.

# Included from several directories: no include guard, since the variables below are
# directory-scoped and every includer needs them.
get_filename_component(QUORVI_NATIVE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
get_filename_component(QUORVI_REPO_DIR "${QUORVI_NATIVE_DIR}/.." ABSOLUTE)
set(QUORVI_APP_CONFIG "${QUORVI_NATIVE_DIR}/app/quorvi.conf.json")

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
if(NOT TARGET PkgConfig::QUORVI_BROTLIENC)
  pkg_check_modules(QUORVI_BROTLIENC REQUIRED IMPORTED_TARGET GLOBAL libbrotlienc)
endif()
if(NOT TARGET PkgConfig::QUORVI_BROTLIDEC)
  pkg_check_modules(QUORVI_BROTLIDEC REQUIRED IMPORTED_TARGET GLOBAL libbrotlidec)
endif()

function(quorvi_app_dist_dir out_var)
  file(READ "${QUORVI_APP_CONFIG}" conf)
  string(JSON dist ERROR_VARIABLE err GET "${conf}" frontendDist)
  if(err)
    message(FATAL_ERROR "${QUORVI_APP_CONFIG}: no \"frontendDist\" (${err})")
  endif()
  get_filename_component(dist "${dist}" ABSOLUTE BASE_DIR "${QUORVI_NATIVE_DIR}")
  set(${out_var} "${dist}" PARENT_SCOPE)
endfunction()

function(_quorvi_embed_tool)
  if(TARGET quorvi_embed_assets_tool)
    return()
  endif()
  add_executable(quorvi_embed_assets_tool "${QUORVI_NATIVE_DIR}/tools/embed_assets.cpp")
  set_target_properties(quorvi_embed_assets_tool PROPERTIES OUTPUT_NAME embed_assets)
  target_link_libraries(quorvi_embed_assets_tool PRIVATE PkgConfig::QUORVI_BROTLIENC Threads::Threads)
endfunction()

function(quorvi_build_web)
  cmake_parse_arguments(W "" "OUT_STAMP" "" ${ARGN})
  if(NOT W_OUT_STAMP)
    message(FATAL_ERROR "quorvi_build_web: OUT_STAMP <var> is required")
  endif()
  set(${W_OUT_STAMP} "" PARENT_SCOPE)
  if(NOT QUORVI_BUILD_WEB)
    return()
  endif()
  find_program(QUORVI_NPM npm REQUIRED)
  set(web "${QUORVI_REPO_DIR}/web")
  quorvi_app_dist_dir(dist)
  set(stamp "${dist}/.stamp")

  # Sources of the bundle. node_modules is never walked: it is large and changes only through
  # package-lock.json, which is itself a source.
  file(GLOB top LIST_DIRECTORIES true CONFIGURE_DEPENDS "${web}/*")
  set(sources)
  foreach(entry IN LISTS top)
    get_filename_component(name "${entry}" NAME)
    if(IS_DIRECTORY "${entry}")
      if(name STREQUAL "node_modules" OR name MATCHES "^\\.")
        continue()
      endif()
      if(name STREQUAL "public")
        file(GLOB_RECURSE found CONFIGURE_DEPENDS "${entry}/*")
      else()
        file(GLOB_RECURSE found CONFIGURE_DEPENDS
             "${entry}/*.ts" "${entry}/*.tsx" "${entry}/*.css" "${entry}/*.html" "${entry}/*.json")
      endif()
      list(APPEND sources ${found})
    elseif(name MATCHES "\\.(ts|tsx|css|html|json)$")
      list(APPEND sources "${entry}")
    endif()
  endforeach()

  # The settings are inputs of the bundle too: a changed cache value rebuilds it. file(CONFIGURE)
  # rewrites the file only when its content changes.
  set(env
      "QUORVI_API_BASE_URL=${QUORVI_API_BASE_URL}"
      "QUORVI_WORKSPACE_WEB_URL=${QUORVI_WORKSPACE_WEB_URL}"
      "QUORVI_AUTH_PUBLISHABLE_KEY=${QUORVI_AUTH_PUBLISHABLE_KEY}"
      "QUORVI_AUTH_MODE=${QUORVI_AUTH_MODE}"
      "QUORVI_DESKTOP_BUILD=${QUORVI_DESKTOP_BUILD}")
  string(JOIN "\n" env_text ${env})
  set(settings_file "${CMAKE_CURRENT_BINARY_DIR}/quorvi_web_settings.txt")
  file(CONFIGURE OUTPUT "${settings_file}" CONTENT "${env_text}\n" @ONLY)

  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} -E env ${env} "${QUORVI_NPM}" --prefix "${web}" run build
    COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
    DEPENDS ${sources} "${settings_file}"
    WORKING_DIRECTORY "${web}"
    COMMENT "Building the web client into ${dist}"
    USES_TERMINAL VERBATIM)
  add_custom_target(quorvi_web_build DEPENDS "${stamp}")
  set_property(GLOBAL PROPERTY QUORVI_WEB_STAMP "${stamp}")
  set(${W_OUT_STAMP} "${stamp}" PARENT_SCOPE)
endfunction()

function(quorvi_embed_assets)
  cmake_parse_arguments(E "" "TARGET;DIST;QUALITY" "DEPENDS" ${ARGN})
  if(NOT E_TARGET OR NOT E_DIST)
    message(FATAL_ERROR "quorvi_embed_assets: TARGET and DIST are required")
  endif()
  if(NOT DEFINED E_QUALITY)
    set(E_QUALITY 9)
  endif()
  _quorvi_embed_tool()
  get_filename_component(dist "${E_DIST}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${E_TARGET}")

  if(E_DEPENDS)
    # The producer of the folder (the web build) touches its stamp when the folder is complete.
    set(deps ${E_DEPENDS})
  else()
    # A folder built outside this build (or absent): watch its files. The list itself is an
    # input too, so a removed file also re-runs the tool.
    file(GLOB_RECURSE files CONFIGURE_DEPENDS "${dist}/*")
    string(JOIN "\n" listing ${files})
    file(CONFIGURE OUTPUT "${out}/inputs.txt" CONTENT "${listing}\n" @ONLY)
    set(deps ${files} "${out}/inputs.txt")
  endif()

  add_custom_command(
    OUTPUT "${out}/embedded_assets.cpp" "${out}/embedded_blobs.cpp"
    COMMAND quorvi_embed_assets_tool "${dist}" "${out}" --quality ${E_QUALITY}
    DEPENDS quorvi_embed_assets_tool ${deps}
    COMMENT "Embedding the web assets of ${dist}"
    VERBATIM)
  add_library(${E_TARGET} STATIC "${out}/embedded_assets.cpp" "${out}/embedded_blobs.cpp")
  target_include_directories(${E_TARGET} PRIVATE "${QUORVI_NATIVE_DIR}")
  # Two targets with the same custom output could run npm twice in a parallel build; depending
  # on the one target that owns the web build serialises them.
  get_property(web_stamp GLOBAL PROPERTY QUORVI_WEB_STAMP)
  if(web_stamp AND "${web_stamp}" IN_LIST E_DEPENDS)
    add_dependencies(${E_TARGET} quorvi_web_build)
  endif()
endfunction()

set(QUORVI_VERSION_OVERRIDE "" CACHE STRING
    "Test builds only: the version the program reports instead of the configuration's")

# A semantic version as the updater reads it: no "v", no leading zeros.
function(_quorvi_check_semver value what)
  set(num "(0|[1-9][0-9]*)")
  set(pre "(0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*)")
  set(build "[0-9A-Za-z-]+")
  if(NOT value MATCHES "^${num}\\.${num}\\.${num}(-${pre}(\\.${pre})*)?(\\+${build}(\\.${build})*)?$")
    message(FATAL_ERROR "${what} must be a semantic version (for example 0.1.3), not \"${value}\"")
  endif()
endfunction()

function(quorvi_app_context)
  cmake_parse_arguments(C "" "TARGET;ASSETS" "" ${ARGN})
  if(NOT C_TARGET OR NOT C_ASSETS)
    message(FATAL_ERROR "quorvi_app_context: TARGET and ASSETS are required")
  endif()
  set(app_dir "${QUORVI_NATIVE_DIR}/app")

  foreach(name QUORVI_API_BASE_URL QUORVI_WORKSPACE_WEB_URL QUORVI_UPDATE_BASE_URL QUORVI_UPDATE_PUBKEY)
    if("${${name}}" MATCHES "\\)quorvi_setting\"")
      message(FATAL_ERROR "${name} holds text that cannot be compiled in")
    endif()
  endforeach()
  foreach(name QUORVI_API_BASE_URL QUORVI_WORKSPACE_WEB_URL)
    if(NOT "${${name}}" MATCHES "^[ \t]*https?://[^/?#@ \t]+/*[ \t]*$")
      message(FATAL_ERROR "${name} must be an http(s) origin (scheme://host[:port]), not \"${${name}}\"")
    endif()
  endforeach()

  file(READ "${QUORVI_APP_CONFIG}" QUORVI_CONFIG_JSON)
  # The package version is written twice (project() and the configuration); keep them equal.
  string(JSON conf_version ERROR_VARIABLE err GET "${QUORVI_CONFIG_JSON}" version)
  if(err OR (CMAKE_PROJECT_VERSION AND NOT conf_version STREQUAL CMAKE_PROJECT_VERSION))
    message(FATAL_ERROR "${QUORVI_APP_CONFIG}: \"version\" (${conf_version}) differs from the project version "
                        "(${CMAKE_PROJECT_VERSION})")
  endif()
  # Test builds of the update path need two programs that differ only in their version.
  if(NOT "${QUORVI_VERSION_OVERRIDE}" STREQUAL "")
    _quorvi_check_semver("${QUORVI_VERSION_OVERRIDE}" QUORVI_VERSION_OVERRIDE)
    set(version_key "\"version\"[ \t\r\n]*:[ \t\r\n]*\"[^\"]*\"")
    string(REGEX MATCHALL "${version_key}" found "${QUORVI_CONFIG_JSON}")
    list(LENGTH found found_count)
    if(NOT found_count EQUAL 1)
      message(FATAL_ERROR "${QUORVI_APP_CONFIG}: the \"version\" entry cannot be replaced by QUORVI_VERSION_OVERRIDE")
    endif()
    string(REGEX REPLACE "${version_key}" "\"version\": \"${QUORVI_VERSION_OVERRIDE}\"" QUORVI_CONFIG_JSON
           "${QUORVI_CONFIG_JSON}")
    string(JSON conf_version GET "${QUORVI_CONFIG_JSON}" version)
    if(NOT conf_version STREQUAL QUORVI_VERSION_OVERRIDE)
      message(FATAL_ERROR "QUORVI_VERSION_OVERRIDE did not take effect in ${QUORVI_APP_CONFIG}")
    endif()
  endif()
  # The version this program reports, for packaging (scripts/package-update --build).
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/quorvi-version.txt" CONTENT "${conf_version}\n" @ONLY)

  file(GLOB capability_files CONFIGURE_DEPENDS "${app_dir}/capabilities/*.json")
  list(SORT capability_files)
  set(QUORVI_CAPABILITY_JSONS "")
  list(LENGTH capability_files QUORVI_CAPABILITY_COUNT)
  foreach(file IN LISTS capability_files)
    file(READ "${file}" text)
    if(text MATCHES "\\)quorvi_json\"")
      message(FATAL_ERROR "${file} holds text that cannot be compiled in")
    endif()
    string(APPEND QUORVI_CAPABILITY_JSONS "    R\"quorvi_json(${text})quorvi_json\",\n")
  endforeach()
  if(QUORVI_CONFIG_JSON MATCHES "\\)quorvi_json\"")
    message(FATAL_ERROR "${QUORVI_APP_CONFIG} holds text that cannot be compiled in")
  endif()
  if(QUORVI_DEVELOPMENT)
    set(QUORVI_DEVELOPMENT_CPP true)
  else()
    set(QUORVI_DEVELOPMENT_CPP false)
  endif()
  if(QUORVI_ALLOW_AUTOMATION)
    set(QUORVI_ALLOW_AUTOMATION_CPP true)
  else()
    set(QUORVI_ALLOW_AUTOMATION_CPP false)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QUORVI_APP_CONFIG}" ${capability_files})

  set(gen "${CMAKE_CURRENT_BINARY_DIR}/${C_TARGET}_generated")
  configure_file("${app_dir}/app_config.h.in" "${gen}/app_config.h" @ONLY)

  add_library(${C_TARGET} STATIC "${QUORVI_NATIVE_DIR}/src/app/context.cpp")
  target_include_directories(${C_TARGET} PRIVATE "${gen}" PUBLIC "${QUORVI_NATIVE_DIR}" "${QUORVI_NATIVE_DIR}/src")
  target_link_libraries(${C_TARGET} PUBLIC ${C_ASSETS} PRIVATE nlohmann_json::nlohmann_json)
endfunction()
