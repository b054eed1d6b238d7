# Third-party dependencies: Eigen and nanoflann from the system, pybind11 from the Python
# environment that builds the package.
find_package(Python 3.12 EXACT REQUIRED COMPONENTS Interpreter Development.Module)
if(NOT pybind11_DIR)
    execute_process(
        COMMAND "${Python_EXECUTABLE}" -m pybind11 --cmakedir
        OUTPUT_VARIABLE pybind11_cmake_dir
        OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
    set(pybind11_DIR "${pybind11_cmake_dir}" CACHE PATH "pybind11 CMake package directory")
endif()
find_package(pybind11 3.1 CONFIG REQUIRED)
find_package(Eigen3 3.3 CONFIG REQUIRED)
# Debian's nanoflann 1.4.3 labels its CMake package 1.4.2. The tree build drives 1.4.x internals
# (middleSplit_, divideTree, vAcc), which later versions renamed.
find_package(nanoflann 1.4...<1.5 CONFIG REQUIRED)
