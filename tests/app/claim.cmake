# One program per data root whatever the state of the folder: the claim on
# a file of the diver's alone beside a lock on the data root folder itself,
# a data root behind the diver's own link, a later start without a display
# (labels claim and quiet). The rows a folder's mode decides run again as an
# account of no privilege when the tests run as root (app_claim.unprivileged;
# skipped otherwise, the main run holding them).
if(NOT QV_DATA_ONLY)
  # Another account's folder or link needs root to make: those rows skip
  # elsewhere, each in an entry of its own.
  qv_qtest(app_claim "claim;quiet"
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/claim_test.cpp
           LIBS qv_ui
           SKIPPABLE "aLinkThatIsNotTheDiversOwnFolderIsRefused:a link to another account's folder"
                     "aLinkThatIsNotTheDiversOwnFolderIsRefused:a link of another account's"
                     "aLinkThatIsNotTheDiversOwnFolderIsRefused:a link on through another account's link")
  if(TARGET app_claim AND TARGET quorvanta)
    target_compile_definitions(app_claim PRIVATE QV_PROGRAM="$<TARGET_FILE:quorvanta>")
    add_dependencies(app_claim quorvanta)
    add_test(NAME app_claim.unprivileged COMMAND app_claim unprivileged)
    set_tests_properties(app_claim.unprivileged PROPERTIES LABELS "claim;quiet" ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                         TIMEOUT 300 SKIP_RETURN_CODE 77)
  endif()
endif()
