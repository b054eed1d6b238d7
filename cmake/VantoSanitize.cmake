# Instruments every target with the sanitizers listed in VANTO_SANITIZE (none when empty).
#
# Reports must be readable and final: -O1 with debug information and frame pointers, and the
# first undefined-behaviour report stops the process. NDEBUG stays unset whatever the build type,
# so that pybind11 also checks that the interpreter lock is held whenever a Python object's
# reference count changes.
if(NOT VANTO_SANITIZE)
    return()
endif()
list(JOIN VANTO_SANITIZE "," sanitizers)
set(sanitize_flags -fsanitize=${sanitizers})
if("undefined" IN_LIST VANTO_SANITIZE)
    # gcc's "undefined" group leaves out float-to-integer conversions out of range (NaN among
    # them), and its no-recover setting does not reach them unless they are named.
    list(APPEND sanitize_flags -fsanitize=float-cast-overflow
         -fno-sanitize-recover=undefined,float-cast-overflow)
endif()
add_compile_options(${sanitize_flags} -O1 -g -fno-omit-frame-pointer -UNDEBUG)
add_link_options(${sanitize_flags})
