# An installed terravane runs from anywhere: installs the build into a fresh
# prefix, then imports the bundled example from another folder with the
# installed executable, which must find its module under PREFIX/lib/terravane.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -P install_check.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/elsewhere")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK_DIR}/prefix"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${installed})")
endif()
foreach(file bin/terravane lib/terravane/Terravane_2018.p lib/terravane/Terravane_2020.p)
  if(NOT EXISTS "${WORK_DIR}/prefix/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
execute_process(COMMAND "${WORK_DIR}/prefix/bin/terravane" object "${SOURCE_DIR}/examples/N46E008.hgt"
                        --generation 2018 --json
                WORKING_DIRECTORY "${WORK_DIR}/elsewhere" RESULT_VARIABLE status OUTPUT_VARIABLE summary
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed terravane failed (${status}): ${errors}")
endif()
string(FIND "${summary}" "lib/terravane/Terravane_2018.p" found)
if(found EQUAL -1 OR NOT EXISTS "${WORK_DIR}/elsewhere/N46E008.obj")
  message(FATAL_ERROR "the installed terravane did not use its installed module: ${summary}")
endif()
