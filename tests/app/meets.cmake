# A file given to the program that opens nothing (a dive outside the data
# folder, a file named like a dive that holds none, in the data folder or
# elsewhere, a file of another kind, a missing file) names itself in a
# message over the main window; a dive from elsewhere under a listed dive's
# name opens the data folder's dive, and the message names both files: on a
# first start, through the hand-over to the running program's window, and
# with the built program (labels meets, claim and quiet).
if(NOT QV_DATA_ONLY)
  qv_gtest(app_outside_dive "meets;claim;quiet"
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/outside_dive_test.cpp
           LIBS qv_ui qv_fixtures Qt6::Test)
  if(TARGET app_outside_dive AND TARGET quorvanta)
    target_compile_definitions(app_outside_dive PRIVATE QV_PROGRAM="$<TARGET_FILE:quorvanta>")
    add_dependencies(app_outside_dive quorvanta)
  endif()
endif()
