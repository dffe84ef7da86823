# The device peers as programs, for trying the program without a dive
# computer (README, "Trying it without a dive computer"): x1sim serves demo
# dives on a pseudo-terminal, dr5vol writes a DR5 volume folder.
if(NOT QV_DATA_ONLY)
  add_executable(x1sim ${CMAKE_CURRENT_LIST_DIR}/x1sim_main.cpp)
  target_compile_options(x1sim PRIVATE ${QV_WARNINGS})
  target_link_libraries(x1sim PRIVATE qv_x1sim)
  add_executable(dr5vol ${CMAKE_CURRENT_LIST_DIR}/dr5vol_main.cpp)
  target_compile_options(dr5vol PRIVATE ${QV_WARNINGS})
  target_link_libraries(dr5vol PRIVATE qv_dr5vol)
endif()
