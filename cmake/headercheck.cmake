# Every public header compiles on its own: whoever includes it needs nothing
# included before it. One translation unit per header, built with the rest
# (private headers, *_p.h, are left out).
function(mqa_check_headers_alone target)
    cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
    set(_sources)
    foreach(_dir IN LISTS ARG_DIRS)
        file(GLOB _headers CONFIGURE_DEPENDS ${_dir}/*.h)
        foreach(_header IN LISTS _headers)
            if(_header MATCHES "_p\\.h$")
                continue()
            endif()
            file(RELATIVE_PATH _relative ${CMAKE_SOURCE_DIR} ${_header})
            string(MAKE_C_IDENTIFIER ${_relative} _id)
            set(_source ${CMAKE_CURRENT_BINARY_DIR}/${target}/${_id}.cpp)
            file(CONFIGURE OUTPUT ${_source} CONTENT "#include \"${_header}\"\n")
            list(APPEND _sources ${_source})
        endforeach()
    endforeach()
    add_library(${target} OBJECT ${_sources})
    # Only compiled: moc output and exports are the libraries' business.
    set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTORCC OFF)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
endfunction()
