# Where plain CMake builds lay out the importable package (scikit-build-core installs instead).
set(VANTO_PACKAGE_DIR ${CMAKE_BINARY_DIR}/python/vanto)
if(VANTO_MODULES)
    configure_file(${PROJECT_SOURCE_DIR}/python/vanto/__init__.py ${VANTO_PACKAGE_DIR}/__init__.py
                   COPYONLY)
endif()

# vanto_add_module(<name> SOURCES <binding sources...> LIBRARIES <core libraries...>)
#
# Adds the extension module vanto.<name>: the binding sources compiled into a Python module
# that links the module's pure C++ core and the pybind11-aware common helpers.
function(vanto_add_module name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    if(NOT VANTO_MODULES)
        return()
    endif()
    pybind11_add_module(${name} MODULE ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} vanto_common_py)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VANTO_PACKAGE_DIR})
    install(TARGETS ${name} LIBRARY DESTINATION vanto)
endfunction()
