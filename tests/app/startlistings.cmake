# How often the built program opens the data folder while it starts with a
# leftover of every kind: one listing finds them all (label quiet).
if(NOT QV_DATA_ONLY)
  qv_gtest(app_start_listings quiet
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/start_listings_test.cpp
           LIBS qv_devices qv_fixtures PkgConfig::LIBZIP)
  if(TARGET app_start_listings AND TARGET quorvanta)
    target_compile_definitions(app_start_listings PRIVATE QV_PROGRAM="$<TARGET_FILE:quorvanta>")
    add_dependencies(app_start_listings quorvanta)
  endif()
endif()
