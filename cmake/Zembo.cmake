# Helpers shared by every folder of the project.

set(ZEMBO_SOURCE_ROOT ${CMAKE_SOURCE_DIR})

# The test programs' own files (everything built with the test precompiled
# header) are compiled unoptimised: there are about three hundred of them, each
# compiled alone, and their own code does little work; what they test, the
# libraries and programs, stays built as it ships. A test whose own code does
# heavy work asks for OPTIMIZED (zembo_add_test). Empty: optimised as the rest.
# Their line tables stay (-g1, as the build type gives): without them a crash
# in a test's own code shows only function names in its backtrace, and
# leaving them out saved about 2 % of these files' compile time.
set(ZEMBO_TEST_CODE_OPTIONS -O0 CACHE STRING "Extra compile options of the test programs' own files")

# Options every target of our own gets: warnings, the forced list-stream header
# (so every QVariant of a number or point list is serialised the same way, see
# core/lib/ListStreamOperators.h), the shared precompiled header and the
# sanitizer of the build.
function(zembo_target_defaults target)
    cmake_parse_arguments(ARG "" "PCH" "" ${ARGN})
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # ccache caches nothing made from or with clang's precompiled header
        # unless the header carries no time stamp.
        target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
    if(ZEMBO_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(ZEMBO_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=${ZEMBO_SANITIZE} -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=${ZEMBO_SANITIZE})
    endif()
    if(NOT ARG_PCH)
        set(ARG_PCH zembo_pch)
    endif()
    if(ARG_PCH STREQUAL "zembo_pch_test")
        # Test code unoptimised (see ZEMBO_TEST_CODE_OPTIONS); the test header
        # is made the same way, as clang refuses a precompiled header made at
        # another optimisation level.
        target_compile_options(${target} PRIVATE ${ZEMBO_TEST_CODE_OPTIONS})
    endif()
    if(ZEMBO_PCH AND NOT target STREQUAL ARG_PCH)
        # The precompiled header starts with the list-stream header, so it is
        # still the first thing every translation unit sees.
        target_precompile_headers(${target} REUSE_FROM ${ARG_PCH})
    elseif(NOT ZEMBO_PCH)
        target_compile_options(${target} PRIVATE
            "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${ZEMBO_SOURCE_ROOT}/core/lib/ListStreamOperators.h>")
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        if(TARGET zembo_tsan_child_process)
            target_link_libraries(${target} PRIVATE zembo_tsan_child_process)
        endif()
        zembo_moc_by_hand(${target})
    elseif(ZEMBO_MOC_OWN_FOLDERS)
        set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${ZEMBO_MOC_OWN_FOLDERS})
    endif()
endfunction()

# The programs that replace functions the sanitizers' runtimes define too
# (the allocation functions): `make sanitizer-guard`, which CI runs, builds
# and runs only these under each sanitizer, so a sanitizer build that no
# longer links shows without building either whole.
add_custom_target(sanitizer_guard)
function(zembo_sanitizer_guard)
    add_dependencies(sanitizer_guard ${ARGN})
    set_property(TEST ${ARGN} APPEND PROPERTY LABELS sanitizer_guard)
endfunction()

# In a thread-sanitizer build every program gets this clone, which keeps a
# thread that starts a child process checked afterwards (see the file).
if(ZEMBO_SANITIZE STREQUAL "thread")
    add_library(zembo_tsan_child_process OBJECT ${ZEMBO_SOURCE_ROOT}/tests/sanitizers/ChildProcessClone.cpp)
    set_target_properties(zembo_tsan_child_process PROPERTIES AUTOMOC OFF AUTOUIC OFF)
    target_compile_options(zembo_tsan_child_process PRIVATE -Wall -Wextra -fsanitize=thread)
    target_link_libraries(zembo_tsan_child_process INTERFACE ${CMAKE_DL_LIBS})
endif()

# moc follows every #include it finds on the include path, so for each of our
# files it read most of Qt's headers again: about half a second a file, nearly
# all of the moc time of a clean build (20 s instead of 0.4 s for the 47
# headers of desktops/). It is therefore given only our own folders, where it
# still sees our declared meta-types and macros. Its output for our files
# stays the same but for lines about Qt's own classes: includes that Qt's
# headers ask for their own meta-objects, and the by-name registration of
# argument types Qt declares, which Qt 6 takes from the complete types where
# moc's output is compiled.
option(ZEMBO_MOC_WITHOUT_QT_HEADERS "Run moc with only our own folders on its include path" ON)
set(ZEMBO_MOC_OWN_FOLDERS "")
if(ZEMBO_MOC_WITHOUT_QT_HEADERS)
    get_target_property(ZEMBO_QT_MOC Qt6::moc LOCATION)
    set(ZEMBO_MOC_OWN_FOLDERS ${CMAKE_BINARY_DIR}/moc-own-folders)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/moc-own-folders.in ${ZEMBO_MOC_OWN_FOLDERS} @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                         WORLD_READ WORLD_EXECUTE)
endif()

# Programs (about 150 of them, nearly all tests) get moc run on just the files
# that declare Qt objects, instead of CMake's automatic moc: that step scans
# every source of every program and then compiles a collected file that is
# empty for nearly all of them (about 2 s a program, an eighth of a clean
# build); moc itself costs the same either way. A test source declaring a Qt object includes
# "<source>.moc"; a header listed among the sources gets its own moc file.
function(zembo_moc_by_hand target)
    set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(moc_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc)
    foreach(source ${sources})
        if(source MATCHES "\\$<")
            continue()
        endif()
        get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
        if(NOT EXISTS ${path})
            continue()
        endif()
        file(STRINGS ${path} declares REGEX "^[ \t]*(Q_OBJECT|Q_GADGET|Q_NAMESPACE)")
        if(NOT declares)
            continue()
        endif()
        get_filename_component(name ${path} NAME_WE)
        if(path MATCHES "\\.cpp$")
            zembo_moc_file(${target} ${path} ${moc_dir}/${name}.moc)
            set_property(SOURCE ${path} APPEND PROPERTY OBJECT_DEPENDS ${moc_dir}/${name}.moc)
            target_include_directories(${target} PRIVATE ${moc_dir})
        else()
            zembo_moc_file(${target} ${path} ${moc_dir}/moc_${name}.cpp)
            target_sources(${target} PRIVATE ${moc_dir}/moc_${name}.cpp)
        endif()
    endforeach()
endfunction()

# What qt6_generate_moc does, through the moc of our own folders.
function(zembo_moc_file target source output)
    if(NOT ZEMBO_MOC_OWN_FOLDERS)
        qt6_generate_moc(${source} ${output} TARGET ${target})
        return()
    endif()
    set(defines "$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>>")
    set(includes "$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>>")
    add_custom_command(OUTPUT ${output}
        COMMAND ${ZEMBO_MOC_OWN_FOLDERS}
                "$<$<BOOL:${defines}>:-D$<JOIN:${defines},;-D>>"
                "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>"
                -o ${output} ${source}
        DEPENDS ${source} ${ZEMBO_MOC_OWN_FOLDERS} Qt6::moc
        COMMAND_EXPAND_LISTS VERBATIM)
endfunction()

# The headers nearly every translation unit parses: Qt's and the standard
# library's. One precompiled copy serves every library and program (tests get
# one with Qt Test's headers added); every target compiles with the same
# options, so each can reuse the copy instead of parsing those headers again.
# Mapping it costs each file a few seconds of system time, yet a copy of the
# standard and Qt Core headers alone (127 MB instead of 163) saved the
# libraries' batches and the programs' files under a tenth of their CPU and
# cost the test files (nearly all of them use widgets) a third more, more in
# all than it saved; without any copy, files took up to twice their CPU. The
# widget headers therefore stay in. The plot library's header brings in nearly
# all of Qt Widgets, Gui and Print Support besides, about five seconds of CPU
# in each of the seventy files that include it (a test file of 12 s took 7 s
# with it in the copy); a file without it took no measurably longer.
set(ZEMBO_PCH_HEADERS
    [["ListStreamOperators.h"]]
    <algorithm> <atomic> <cmath> <cstdint> <cstring> <functional> <limits> <memory>
    <utility> <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDebug> <QDir> <QElapsedTimer>
    <QFile> <QFileInfo> <QList> <QMap> <QMetaType> <QMutex> <QObject> <QPointer>
    <QPointF> <QSaveFile> <QString> <QStringList> <QTextStream> <QThread> <QTimer>
    <QVariant>
    <QBrush> <QColor> <QIcon> <QKeyEvent>
    <QApplication> <QCheckBox> <QComboBox> <QDialog> <QDialogButtonBox>
    <QDoubleSpinBox> <QFormLayout> <QHBoxLayout> <QHeaderView> <QLabel> <QLineEdit>
    <QMessageBox> <QPushButton> <QSpinBox> <QTabWidget> <QTableView> <QVBoxLayout>
    <QWidget>
    <qcustomplot.h>)

# The compiler refuses a precompiled header when a macro defined while it was made is
# missing later, and Qt defines one QT_<module>_LIB macro per linked module:
# the header is made with the fewest modules (LIBS) that every user links, and
# finds the other modules' headers (INCLUDES_FROM) without their macros.
function(zembo_add_pch name)
    cmake_parse_arguments(ARG "" "" "HEADERS;LIBS;INCLUDES_FROM" ${ARGN})
    set(source ${CMAKE_BINARY_DIR}/${name}.cpp)
    if(NOT EXISTS ${source})
        file(WRITE ${source} "// Only here so the precompiled header has a target to belong to.\n")
    endif()
    add_library(${name} STATIC ${source})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    foreach(lib ${ARG_INCLUDES_FROM})
        target_include_directories(${name} SYSTEM PRIVATE
            $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    # Found through the include path, not by its absolute name, so the header
    # (and what ccache keeps of it) is the same in every clone.
    target_include_directories(${name} PRIVATE ${ZEMBO_SOURCE_ROOT}/core/lib)
    target_precompile_headers(${name} PRIVATE ${ZEMBO_PCH_HEADERS} ${ARG_HEADERS})
    set_property(TARGET ${name} PROPERTY CXX_COMPILER_LAUNCHER
        ${ZEMBO_SOURCE_ROOT}/cmake/pch-launcher.sh ${zembo_launcher})
    zembo_target_defaults(${name} PCH ${name})
endfunction()

if(ZEMBO_PCH)
    zembo_add_pch(zembo_pch LIBS Qt6::Core INCLUDES_FROM Qt6::Widgets)
    # Tests parse Qt Test's headers besides: they get a copy of their own, made
    # with the modules every test links (the test support library's).
    zembo_add_pch(zembo_pch_test LIBS zembo_core Qt6::Test
        HEADERS <QSignalSpy> <QTemporaryDir> <QTest>)
endif()

# Every translation unit starts by loading the precompiled header (with GCC
# about 160 MB), which costs about as much CPU as compiling an average file of
# ours (with clang, which reads only what a file uses, about a second).
# The libraries' files are therefore compiled in batches of ZEMBO_UNITY_BATCH,
# so that one load serves a whole batch. Programs (nearly all tests) are made
# of one or two files each and are left alone. Loading the header and
# instantiating the templates its inline code uses, which GCC does again at
# the end of every file, costs GCC 5 to 10 s of CPU even for an empty file, so
# batches of sixteen halve that cost again against batches of eight; a
# `using namespace` at file scope then reaches every later file of its batch,
# so such directives belong inside the functions that need them.
option(ZEMBO_UNITY "Compile each library's files in batches (unity build)" ON)
set(ZEMBO_UNITY_BATCH 16 CACHE STRING "Files per batch of a unity build")

# Files that define a file-local helper under the same name as another file of
# their library (a constant, a small function in an anonymous namespace or
# static). In one batch the two would clash, or worse, one would silently
# overload the other, so these are compiled on their own. The test
# `unity_collisions` fails when a new clash is not listed here.
set(ZEMBO_UNITY_OWN_UNITS
    acquisition/filter/DigitalFreqInputFrameProxy.cpp
    acquisition/filter/EngineSpeedFrameProxy.cpp
    acquisition/thread/BrakeControllerThread.cpp
    acquisition/thread/RunThread.cpp
    acquisition/thread/RunThreadInputs.cpp
    analysis/dialog/RollerSignalAnalyzer.cpp
    analysis/widget/mdi/amdi/AMdiColorMap.cpp
    analysis/widget/mdi/amdi/AMdiMainGraph.cpp
    analysis/widget/mdi/amdi/AMdiXYTableModel.cpp
    channels/ChannelSetup.cpp
    channels/RunChannel.cpp
    channels/functions/Argument.cpp
    channels/functions/Function.cpp
    channels/inputChannels/InputChannel.cpp
    channels/widget/PointVectorEditor.cpp
    control/BrakeController.cpp
    control/dialog/tests/InertiaCalibrationTest.cpp
    control/dialog/tests/LogPlayerTest.cpp
    control/dialog/tests/RampTestDialog.cpp
    control/dialog/tests/RoadSimulationDialog.cpp
    desktops/widget/mdi/rmdi/RMdiBar.cpp
    desktops/widget/mdi/rmdi/RMdiPreviewPlot.cpp
    desktops/widget/mdi/rmdi/RMdiScatterPlot.cpp
    fieldbus/KX4Tool.cpp
    fieldbus/canparser/CanInput.cpp
    fieldbus/canparser/CanOutputChannel.cpp
    fieldbus/modbus/ModbusFunction.cpp
    fieldbus/serialInputs/SerialInputDevice.cpp
    platform/InputDeviceSource.cpp
    platform/SimulatedDynoController.cpp
    reports/OnlineServices.cpp
    reports/ReportEditor.cpp
    runs/ProjectListModelActions.cpp
    runs/RunDataConversions.cpp
    runs/RunDataCsv.cpp
    runs/RunDataDyno.cpp
    runs/RunDataSelection.cpp
    uikit/lib/CustomSqlTableModel.cpp
    usbserial/bulk_in.cpp
    usbserial/usb_control.cpp
    usbserial/usbserial.cpp)

# zembo_add_library(name SOURCES ... LIBS ...): one static library per subsystem.
function(zembo_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    zembo_target_defaults(${name})
    zembo_unity_build(${name})
endfunction()

# CMake's own unity build names each file by its absolute path, so no other
# clone (CI's) could take a batch from the shared compiler cache. The batches
# are written here instead, naming their files relative to the batch, and the
# files stay in the target (not compiled on their own) for moc and the IDE.
function(zembo_unity_build target)
    if(NOT ZEMBO_UNITY)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(unity_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity)
    set(batched "")
    set(batch_text "")
    set(batch_size 0)
    set(index 0)
    foreach(source ${sources} "")
        if(source STREQUAL "")
            # End of the list: the last, partial batch.
            set(path "")
        elseif(NOT source MATCHES "\\.cpp$" OR source MATCHES "\\$<")
            continue()
        else()
            get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
            file(RELATIVE_PATH relative ${ZEMBO_SOURCE_ROOT} ${path})
            if(relative IN_LIST ZEMBO_UNITY_OWN_UNITS OR relative MATCHES "^\\.\\./"
               OR path MATCHES "^${CMAKE_BINARY_DIR}/" OR NOT EXISTS ${path})
                continue()
            endif()
            file(RELATIVE_PATH include ${unity_dir} ${path})
            string(APPEND batch_text "#include \"${include}\"\n")
            list(APPEND batched ${path})
            math(EXPR batch_size "${batch_size} + 1")
        endif()
        if(batch_size GREATER 0 AND (batch_size EQUAL ZEMBO_UNITY_BATCH OR path STREQUAL ""))
            set(batch_file ${unity_dir}/batch_${index}.cpp)
            # Written only when it changes, so a new configure rebuilds nothing.
            file(CONFIGURE OUTPUT ${batch_file} CONTENT
                "// Made by CMake: files of ${target} compiled as one.\n${batch_text}")
            target_sources(${target} PRIVATE ${batch_file})
            set(batch_text "")
            set(batch_size 0)
            math(EXPR index "${index} + 1")
        endif()
    endforeach()
    if(batched)
        set_source_files_properties(${batched} PROPERTIES HEADER_FILE_ONLY ON)
    endif()
endfunction()

# zembo_add_subsystem(name LIBS ...): the library of a subsystem folder, made of
# every .cpp below the folder, with the folder and its sub-folders on the include path.
function(zembo_add_subsystem name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    zembo_add_library(${name} SOURCES ${sources} ${headers} LIBS ${ARG_LIBS})
    set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
    foreach(h ${headers})
        get_filename_component(d ${h} DIRECTORY)
        list(APPEND dirs ${d})
    endforeach()
    list(REMOVE_DUPLICATES dirs)
    target_include_directories(${name} PUBLIC ${dirs})
endfunction()

# zembo_add_bench(name SOURCES ... LIBS ... [SCRIPT check.py]): a benchmark run
# by `make bench`, with the test environment; SCRIPT, when given, is a Python
# script that runs the benchmark program itself (to time the reference beside it).
# Benchmarks are built by `make bench` only (bench_all depends on each), not by
# `make build`: `make test` runs none of them, and they are about a twentieth
# of a clean build. A benchmark a test runs is put back into the default build
# where it is declared.
function(zembo_add_bench name)
    cmake_parse_arguments(ARG "" "SCRIPT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    zembo_target_defaults(${name})
    # The folders as CTest gives them to tests, for benchmarks that read
    # files of the source tree.
    set(env ${CMAKE_COMMAND} -E env ZEMBO_SOURCE_DIR=${ZEMBO_SOURCE_ROOT} ZEMBO_BUILD_DIR=${CMAKE_BINARY_DIR})
    if(ARG_SCRIPT)
        set(cmd ${env} ${ZEMBO_SOURCE_ROOT}/tests/run-test.sh /usr/bin/python3 ${ARG_SCRIPT} $<TARGET_FILE:${name}>)
    else()
        set(cmd ${env} ${ZEMBO_SOURCE_ROOT}/tests/run-test.sh $<TARGET_FILE:${name}>)
    endif()
    add_custom_target(run_${name} COMMAND ${cmd} USES_TERMINAL VERBATIM)
    add_dependencies(run_${name} ${name})
    add_dependencies(bench_all run_${name})
endfunction()

# zembo_add_aside_program(name SOURCES ... LIBS ...): a program of ours that
# no test runs (the icon and help drawings, pictures of screens for a person
# to look at). Left out of `make build`, which `make test` builds, as the
# benchmarks are: `make bench-build` compiles them with the benchmarks (target
# aside_programs), so CI still fails when one no longer compiles. Built alone
# with `cmake --build build --target NAME`.
function(zembo_add_aside_program name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    zembo_target_defaults(${name})
    if(NOT TARGET aside_programs)
        add_custom_target(aside_programs)
    endif()
    add_dependencies(aside_programs ${name})
endfunction()

# A test's TIMEOUT guards against a hang in the plain build. A sanitizer
# build runs the same test several times slower: there every test is told it
# runs slowed, by this factor (tests/CMakeLists.txt), waits as many times
# longer for its events, and the guard is as many times longer too. A build
# configured for stalled runs (every test stopped now and then by
# tests/stall.py) runs them eleven times slower again: the share of the time
# a stalled test runs.
option(ZEMBO_TEST_STALLS "Run every test stalled, as a busy machine would, told it runs slowed" OFF)
set(ZEMBO_SLOWED_FACTOR 1)
if(ZEMBO_SANITIZE)
    set(ZEMBO_SLOWED_FACTOR 4)
endif()
if(ZEMBO_TEST_STALLS)
    math(EXPR ZEMBO_SLOWED_FACTOR "${ZEMBO_SLOWED_FACTOR} * 11")
endif()

# The guards grow once per test folder, when the folder's CMakeLists.txt has
# been read to its end, whichever way a test got its TIMEOUT: through
# zembo_add_test, through zembo_add_reference_test, or a bare add_test with
# its own set_tests_properties, which a folder may also write after
# zembo_add_test to change a guard. Qt Test's watchdog on each test function,
# where a test sets its own (QTEST_FUNCTION_TIMEOUT in its ENVIRONMENT), grows
# with it. zembo_add_test and zembo_add_reference_test ask for this
# themselves; a test folder that uses neither calls it (tests/CMakeLists.txt
# fails the configure when a folder with tests has not).
function(zembo_slowed_test_folder)
    get_property(asked DIRECTORY PROPERTY ZEMBO_SLOWED_TEST_FOLDER SET)
    if(asked)
        return()
    endif()
    set_property(DIRECTORY PROPERTY ZEMBO_SLOWED_TEST_FOLDER ON)
    if(ZEMBO_SLOWED_FACTOR GREATER 1)
        cmake_language(DEFER CALL zembo_slow_folder_guards)
    endif()
endfunction()

function(zembo_slow_folder_guards)
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test ${tests})
        get_test_property(${test} TIMEOUT timeout)
        if(timeout)
            math(EXPR timeout "${timeout} * ${ZEMBO_SLOWED_FACTOR}")
            set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout})
        endif()
        get_test_property(${test} ENVIRONMENT environment)
        if(environment MATCHES "(^|;)QTEST_FUNCTION_TIMEOUT=([0-9]+)")
            math(EXPR watchdog "${CMAKE_MATCH_2} * ${ZEMBO_SLOWED_FACTOR}")
            string(REGEX REPLACE "(^|;)QTEST_FUNCTION_TIMEOUT=[0-9]+" "\\1QTEST_FUNCTION_TIMEOUT=${watchdog}"
                environment "${environment}")
            set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment}")
        endif()
    endforeach()
endfunction()

# zembo_add_test(name SOURCES ... LIBS ... LABELS ... [TIMEOUT s] [OPTIMIZED]):
# a Qt Test executable run by CTest with a fresh HOME, headless, on the
# stand-ins. Its files are compiled unoptimised (ZEMBO_TEST_CODE_OPTIONS)
# unless OPTIMIZED is given, for a test that does heavy work in its own code.
function(zembo_add_test name)
    cmake_parse_arguments(ARG "OPTIMIZED" "TIMEOUT" "SOURCES;LIBS;LABELS;ARGS;ENV" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE zembo_testsupport Qt6::Test ${ARG_LIBS})
    if(ARG_OPTIMIZED)
        # The libraries' header, made optimised; Qt Test's headers are then
        # parsed in each file.
        zembo_target_defaults(${name} PCH zembo_pch)
    else()
        zembo_target_defaults(${name} PCH zembo_pch_test)
    endif()
    add_test(NAME ${name}
        COMMAND ${ZEMBO_SOURCE_ROOT}/tests/run-test.sh $<TARGET_FILE:${name}> ${ARG_ARGS})
    if(NOT ARG_LABELS)
        set(ARG_LABELS unit)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    zembo_slowed_test_folder()
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "ZEMBO_SOURCE_DIR=${ZEMBO_SOURCE_ROOT};ZEMBO_BUILD_DIR=${CMAKE_BINARY_DIR};${ARG_ENV}")
    zembo_slow_tests_first(${name} ${ARG_LABELS})
endfunction()

# A clean build has no test times yet, so CTest would start tests in the
# order they are declared, and a minute-long one declared last keeps the run
# waiting alone at its end. Tests labelled slow start first.
function(zembo_slow_tests_first name)
    if("slow" IN_LIST ARGN)
        set_tests_properties(${name} PROPERTIES COST 1000)
    endif()
endfunction()

# Tests that drive the simulated dyno in real time (the program, the main
# window, the 1 ms link) spend most of their time waiting on the plant's own
# clock, at a third to a half of a core, but miss its deadlines when they do
# not get a core when it is due. With one slot each, four at once on two
# cores kept their deadlines in one run, but the simulated dyno's pull failed
# in a loaded clean clone and in the two-core measurement, as it does beside
# a heavy build: load is what breaks them, so each takes two of CTest's
# parallel slots and `make test`'s twice-the-cores runs about one of them per
# core (ZEMBO_DYNO_TEST_PROCESSORS).
# A sanitizer build's test needs several times the CPU of the same test in
# the plain build: there each takes four slots, about one per two cores.
if(ZEMBO_SANITIZE)
    set(zembo_dyno_test_processors 4)
else()
    set(zembo_dyno_test_processors 2)
endif()
set(ZEMBO_DYNO_TEST_PROCESSORS ${zembo_dyno_test_processors} CACHE STRING
    "CTest slots a test on the real-time simulated dyno takes (1: as any other test)")
# They are also the tests a stall can fail (tests/stall.py): `ctest -L
# real_time` with ZEMBO_TEST_STALLS=1 runs them all stalled.
function(zembo_real_time_tests)
    set_tests_properties(${ARGN} PROPERTIES PROCESSORS ${ZEMBO_DYNO_TEST_PROCESSORS})
    set_property(TEST ${ARGN} APPEND PROPERTY LABELS real_time)
endfunction()

# zembo_add_reference_test(name SCRIPT script.py COMMAND exe args...): runs a
# program of ours and checks what it wrote with Debian's Python. A check that
# starts the program (on the simulated dyno, as every test does) is a real-time
# test.
function(zembo_add_reference_test name)
    cmake_parse_arguments(ARG "" "SCRIPT;TIMEOUT" "COMMAND;LABELS" ${ARGN})
    if(NOT ARG_LABELS)
        set(ARG_LABELS reference)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    zembo_slowed_test_folder()
    add_test(NAME ${name}
        COMMAND ${ZEMBO_SOURCE_ROOT}/tests/run-test.sh /usr/bin/python3 ${ARG_SCRIPT} ${ARG_COMMAND})
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "ZEMBO_SOURCE_DIR=${ZEMBO_SOURCE_ROOT};ZEMBO_BUILD_DIR=${CMAKE_BINARY_DIR}")
    zembo_slow_tests_first(${name} ${ARG_LABELS})
    if(ARG_COMMAND MATCHES "TARGET_FILE:zembo>")
        zembo_real_time_tests(${name})
    endif()
endfunction()
