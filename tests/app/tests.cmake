# Starts the program itself, so it needs the program built first.
pelvor_add_test(NAME tst_program SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_program.cpp LABELS app)
target_compile_definitions(tst_program PRIVATE PELVOR_PROGRAM_PATH="$<TARGET_FILE:pelvor>")
add_dependencies(tst_program pelvor)
list(APPEND PELVOR_CUSTOM_TESTS tst_program)

# Starts, stops and restarts a sandbox server of its own with the script
# run.sh uses.
pelvor_add_test(NAME tst_demosandbox SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_demosandbox.cpp LABELS app)
target_compile_definitions(tst_demosandbox PRIVATE
    PELVOR_SANDBOX_SCRIPT="${PROJECT_SOURCE_DIR}/scripts/mariadb-sandbox.sh"
    PELVOR_RUN_SCRIPT="${PROJECT_SOURCE_DIR}/run.sh")
list(APPEND PELVOR_CUSTOM_TESTS tst_demosandbox)

# Reads the layers the build wrote and the sources under src/.
pelvor_add_test(NAME tst_sourcelayers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sourcelayers.cpp LABELS app)
target_compile_definitions(tst_sourcelayers PRIVATE
    PELVOR_LAYERS_FILE="${PROJECT_BINARY_DIR}/pelvor-layers.txt"
    PELVOR_SOURCE_ROOT="${PROJECT_SOURCE_DIR}/src")
list(APPEND PELVOR_CUSTOM_TESTS tst_sourcelayers)

# Walks the sources under src/ for the shapes of work that can be stopped.
pelvor_add_test(NAME tst_operationshapes SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_operationshapes.cpp LABELS app)
target_compile_definitions(tst_operationshapes PRIVATE PELVOR_SOURCE_ROOT="${PROJECT_SOURCE_DIR}/src")
list(APPEND PELVOR_CUSTOM_TESTS tst_operationshapes)
