# A later start's hand-over where another account could meet it (labels
# guarded and reach). The other account is played as root, else in a user
# namespace of the test's own; a part that cannot play it exits with 77,
# which CTest reports as skipped, never as passed.
if(NOT QV_DATA_ONLY)
  qv_test_executable(app_guarded_handover
                     SOURCES ${CMAKE_CURRENT_LIST_DIR}/guarded_handover_test.cpp
                     LIBS qv_ui Qt6::Test)
  # Another account's folders (root, else a user namespace); the same as an
  # account of no privilege when run as root; requests between the diver's
  # program and another account's process (root only).
  add_test(NAME app_guarded_handover COMMAND app_guarded_handover folders)
  add_test(NAME app_guarded_handover.unprivileged COMMAND app_guarded_handover unprivileged)
  add_test(NAME app_guarded_handover.peers COMMAND app_guarded_handover peers)
  set_tests_properties(app_guarded_handover app_guarded_handover.unprivileged app_guarded_handover.peers
                       PROPERTIES LABELS "guarded;reach" ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                                  TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
