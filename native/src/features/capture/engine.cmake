# The recording engine: audio sources, the recorder thread, the WAV writer and the start of a
# recording. Included from this folder's CMakeLists.txt after `quorvi_feature_capture`.
add_library(quorvi_feature_capture_engine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/platform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wav.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recorder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start.cpp
)
target_link_libraries(quorvi_feature_capture_engine
  PUBLIC quorvi_feature_capture quorvi_audio quorvi_shell quorvi_runtime nlohmann_json::nlohmann_json)
