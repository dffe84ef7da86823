# The dive list's selection, delete confirmation and cell width (label
# mended besides its own).
if(NOT QV_DATA_ONLY AND TEST test_divelist_window)
  set_tests_properties(test_divelist_window PROPERTIES LABELS "dive-window;mended")
endif()
