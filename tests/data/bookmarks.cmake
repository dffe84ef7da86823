qv_gtest(test_bookmarks dive-window
         SOURCES ${CMAKE_CURRENT_LIST_DIR}/bookmarks_store_test.cpp
         LIBS qv_data)
