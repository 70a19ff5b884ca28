# The line between the cores and the windows, proven by the build without windows
# (PORVALI_GUI=OFF): Qt Widgets is not even looked for, so a target that names it
# fails to configure; a module that brings it in (Qt PrintSupport) fails here; and
# the test below reads the built programs' dynamic links, so a library reached some
# other way fails the tests.
foreach(widgets Qt6::Widgets Qt6::PrintSupport)
  if(TARGET ${widgets})
    message(FATAL_ERROR "PORVALI_GUI=OFF, yet ${widgets} was looked for: a folder finds it without checking PORVALI_GUI")
  endif()
endforeach()

add_test(NAME headless_links_no_widgets
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/no-widgets.sh ${CMAKE_BINARY_DIR}/bin ${CMAKE_BINARY_DIR}/tests ${CMAKE_BINARY_DIR}/fuzz)
set_tests_properties(headless_links_no_widgets PROPERTIES LABELS unit TIMEOUT ${PORVALI_TIMEOUT_unit})
