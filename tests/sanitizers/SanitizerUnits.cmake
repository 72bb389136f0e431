# What only a sanitizer build compiles: the branches under
# ZEMBO_SANITIZER_ADDRESS / ZEMBO_SANITIZER_THREAD (the thread sanitizer's
# hand-over annotations of core/lib/ThreadHandOver.h and the files that use
# them, the input devices' reader, the test programs that size memory or
# replace allocation functions) and every library's code as the sanitizer's
# flags see it. Building all of it takes the whole sanitizer build; the guard
# (`make sanitizer-guard`, which CI runs) compiles instead, under each
# sanitizer, every file of a library that has such a branch or includes the
# hand-over header, or the library's first file when none does, and the test
# programs' files that have one (those not built whole by the guard).
# Nothing is linked but the guard's programs:
# a file that no longer compiles under a sanitizer shows here in seconds.
if(NOT ZEMBO_SANITIZE)
    return()
endif()

set(zembo_sanitized_libraries
    zembo_platform zembo_core zembo_uikit zembo_channels zembo_dyno zembo_acquisition zembo_runs
    zembo_desktops zembo_control zembo_analysis zembo_mail zembo_reports zembo_usbserial
    zembo_diagnostics zembo_fieldbus zembo_wizards zembo_midifile zembo_media zembo_app)
set(zembo_sanitizer_branch "ThreadHandOver\\.h|ZEMBO_SANITIZER_")

foreach(library ${zembo_sanitized_libraries})
    get_target_property(sources ${library} SOURCES)
    get_target_property(source_dir ${library} SOURCE_DIR)
    set(picked "")
    set(first "")
    foreach(source ${sources})
        if(NOT source MATCHES "\\.cpp$" OR source MATCHES "\\$<")
            continue()
        endif()
        get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
        if(path MATCHES "^${CMAKE_BINARY_DIR}/")
            continue()
        endif()
        if(NOT first)
            set(first ${path})
        endif()
        file(STRINGS ${path} hits REGEX "${zembo_sanitizer_branch}")
        if(hits)
            list(APPEND picked ${path})
        endif()
    endforeach()
    if(NOT picked)
        set(picked ${first})
    endif()
    if(NOT picked)
        continue()
    endif()
    set(unit ${library}_sanitized)
    add_library(${unit} OBJECT ${picked})
    target_include_directories(${unit} PRIVATE $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${unit} PRIVATE $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
    # Its own moc (an "X.moc" a file includes, its header's meta-object):
    # the library's would first build everything the library links.
    # Position-independent as every file that links Qt (and the shared
    # precompiled header) is compiled.
    set_target_properties(${unit} PROPERTIES AUTOUIC OFF AUTORCC OFF POSITION_INDEPENDENT_CODE ON)
    zembo_target_defaults(${unit})
    add_dependencies(sanitizer_guard ${unit})
endforeach()

# The test programs' files with a sanitizer branch, with the include path and
# definitions of their program (named after the file).
get_target_property(guarded sanitizer_guard MANUALLY_ADDED_DEPENDENCIES)
file(GLOB_RECURSE test_sources ${CMAKE_CURRENT_LIST_DIR}/../*.cpp)
foreach(path ${test_sources})
    file(STRINGS ${path} hits REGEX "ZEMBO_SANITIZER_")
    if(NOT hits)
        continue()
    endif()
    get_filename_component(program ${path} NAME_WE)
    if(NOT TARGET ${program})
        message(FATAL_ERROR "${path} has a sanitizer branch but no program ${program} to compile it with")
    endif()
    if(program IN_LIST guarded)
        continue()
    endif()
    set(unit ${program}_sanitized)
    add_library(${unit} OBJECT ${path})
    target_include_directories(${unit} PRIVATE $<TARGET_PROPERTY:${program},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${unit} PRIVATE $<TARGET_PROPERTY:${program},COMPILE_DEFINITIONS>)
    # Its own moc (the program's is made for the program alone).
    set_target_properties(${unit} PROPERTIES AUTOUIC OFF AUTORCC OFF POSITION_INDEPENDENT_CODE ON)
    if(ZEMBO_MOC_OWN_FOLDERS)
        set_target_properties(${unit} PROPERTIES AUTOMOC_EXECUTABLE ${ZEMBO_MOC_OWN_FOLDERS})
    endif()
    # With the program's own options, but without the tests' precompiled
    # header (its own make would cost more than these few files): the
    # list-stream header it starts with is forced in front instead.
    target_compile_options(${unit} PRIVATE $<TARGET_PROPERTY:${program},COMPILE_OPTIONS>)
    get_target_property(pch ${program} PRECOMPILE_HEADERS_REUSE_FROM)
    if(pch)
        target_compile_options(${unit} PRIVATE
            "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${ZEMBO_SOURCE_ROOT}/core/lib/ListStreamOperators.h>")
    endif()
    add_dependencies(sanitizer_guard ${unit})
endforeach()
