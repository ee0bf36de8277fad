# Checks the Polish translation (cmake -P): lupdate, run over the sources into a copy, leaves the
# copy as it is (no text added, changed or dropped since), and lrelease finishes every entry.
# Variables: LUPDATE, LRELEASE, TS (the translation), SOURCES (lupdate's list file), OPTIONS
# (lupdate's options, as the build gives them), WORK (a folder of the test's own).
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(name "${TS}" NAME)
set(copy "${WORK}/${name}")
file(COPY_FILE "${TS}" "${copy}")

separate_arguments(options UNIX_COMMAND "${OPTIONS}")
execute_process(COMMAND "${LUPDATE}" -silent ${options} "@${SOURCES}" -ts "${copy}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${result}):\n${output}")
endif()
file(READ "${TS}" kept)
file(READ "${copy}" updated)
if(NOT kept STREQUAL updated)
  execute_process(COMMAND diff -u "${TS}" "${copy}" OUTPUT_VARIABLE difference)
  message(FATAL_ERROR "${name} is not in step with the sources: build the target update_translations, "
                      "translate what it marks unfinished, and commit the file.\n${difference}")
endif()

execute_process(COMMAND "${LRELEASE}" "${TS}" -qm "${WORK}/check.qm"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "\\([0-9]+ finished and 0 unfinished\\)" OR output MATCHES "Ignored")
  message(FATAL_ERROR "lrelease finds texts not translated in ${name}:\n${output}")
endif()
message(STATUS "${output}")
