# Sending the draft (capture_upload and its audio conversion) and the draft's audio for
# playback. Included after `quorvi_feature_capture` is defined; sources are listed one per line.
add_library(quorvi_feature_capture_send STATIC
  ${CMAKE_CURRENT_LIST_DIR}/upload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/playback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chunk.cpp
)
target_link_libraries(quorvi_feature_capture_send
  PUBLIC quorvi_feature_capture quorvi_converter quorvi_http quorvi_shell quorvi_runtime nlohmann_json::nlohmann_json)
