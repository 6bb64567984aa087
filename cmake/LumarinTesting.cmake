# lumarin_add_test(NAME <name> SOURCES <files...> [LIBRARIES <libs...>] [XVFB] [SERIAL]
#                  [TIMEOUT <s>])
#
# A QtTest executable registered with CTest. Every test runs headless (offscreen, software
# Qt Quick); the processes the harness starts get temporary HOME and XDG folders of their own,
# and an in-process test that needs them enables QStandardPaths' test mode. The built plugin
# and host, the test's own folder (LUMARIN_TEST_DATA) and the bundled examples
# (LUMARIN_EXAMPLES_DIR) are handed over as exact paths. XVFB marks tests whose
# harness starts an X server of its own. SERIAL runs a test alone: one that loads the disk hard
# enough (folders of 100,000 files) to hold up for hundreds of milliseconds the saves that other
# tests time, or one that counts the reloads of real saves and would see one save as two on a
# machine busy with the other tests; keep only such cases in the binary, so that the rest runs
# in parallel.
function(lumarin_add_test)
    cmake_parse_arguments(T "XVFB;SERIAL" "NAME;TIMEOUT" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE Qt::Test ${T_LIBRARIES})
    target_compile_definitions(${T_NAME} PRIVATE
        LUMARIN_PLUGIN_FILE="$<TARGET_FILE:qmldbg_lumarin>"
        LUMARIN_PLUGIN_ROOT="${LUMARIN_PLUGIN_BUILD_ROOT}"
        LUMARIN_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}"
        LUMARIN_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples"
        QT_QMLSCENE="${LUMARIN_QT_BIN_DIR}/qmlscene"
        LUMARIN_HOST="$<TARGET_FILE:lumarin-host>"
        LUMARIN_CLIENT="$<TARGET_FILE:lumarin>")
    add_dependencies(${T_NAME} qmldbg_lumarin lumarin-host lumarin)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set(env "QT_QPA_PLATFORM=offscreen" "QT_QUICK_BACKEND=software" "QT_PLUGIN_PATH=${LUMARIN_PLUGIN_BUILD_ROOT}")
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
    if(T_XVFB)
        set_property(TEST ${T_NAME} APPEND PROPERTY LABELS xvfb)
    endif()
    if(T_SERIAL)
        set_tests_properties(${T_NAME} PROPERTIES RUN_SERIAL ON)
    endif()
endfunction()
