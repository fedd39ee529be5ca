# The STUN client, the IP-information reader and the node state reader: what reads answers
# of outside peers, apart so that its fuzz targets link nothing else. Also part of the
# libFuzzer tree.
add_library(app_stun STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ip_information.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ip_information.h
  ${CMAKE_CURRENT_LIST_DIR}/node_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node_state.h
  ${CMAKE_CURRENT_LIST_DIR}/stun_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stun_client.h
)
target_include_directories(app_stun PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(app_stun PUBLIC app_time app_async app_text Qt6::Core Qt6::Network QCoro6::Core)
velmor_warnings(app_stun)
