# Finds OpenCV 4 as Debian's narrow development packages install it (libopencv-core-dev,
# libopencv-imgproc-dev, ...): headers under include/opencv4 and one library per module, without a
# CMake package configuration or a pkg-config file.
#
#   find_package(OpenCV 4.6 REQUIRED MODULE COMPONENTS core imgproc features2d)
#
# makes an imported target OpenCV::<module> for every component found, which brings its include
# directory and the modules it builds on, and sets OpenCV_FOUND, OpenCV_VERSION and
# OpenCV_<module>_FOUND.

include(FindPackageHandleStandardArgs)

# What each module builds on, as far as its headers and symbols go.
set(_opencv_deps_core "")
set(_opencv_deps_flann core)
set(_opencv_deps_imgproc core)
set(_opencv_deps_photo imgproc core)
set(_opencv_deps_features2d imgproc flann core)
set(_opencv_deps_calib3d features2d flann imgproc core)
set(_opencv_deps_video calib3d imgproc core)
set(_opencv_deps_stitching calib3d features2d flann imgproc core)

find_path(OpenCV_INCLUDE_DIR opencv2/core/version.hpp PATH_SUFFIXES opencv4)
mark_as_advanced(OpenCV_INCLUDE_DIR)

if(OpenCV_INCLUDE_DIR)
    file(STRINGS "${OpenCV_INCLUDE_DIR}/opencv2/core/version.hpp" _opencv_version_lines
        REGEX "^#define CV_VERSION_(MAJOR|MINOR|REVISION) +[0-9]+")
    foreach(_part MAJOR MINOR REVISION)
        string(REGEX REPLACE ".*#define CV_VERSION_${_part} +([0-9]+).*" "\\1" _opencv_${_part}
            "${_opencv_version_lines}")
    endforeach()
    set(OpenCV_VERSION "${_opencv_MAJOR}.${_opencv_MINOR}.${_opencv_REVISION}")
endif()

# Every component asked for, and what it builds on, is looked for.
set(_opencv_modules ${OpenCV_FIND_COMPONENTS})
if(NOT _opencv_modules)
    set(_opencv_modules core)
endif()
set(_opencv_all "")
foreach(_module IN LISTS _opencv_modules)
    list(APPEND _opencv_all ${_module} ${_opencv_deps_${_module}})
endforeach()
list(REMOVE_DUPLICATES _opencv_all)

foreach(_module IN LISTS _opencv_all)
    find_library(OpenCV_${_module}_LIBRARY NAMES opencv_${_module})
    mark_as_advanced(OpenCV_${_module}_LIBRARY)
    if(OpenCV_INCLUDE_DIR AND OpenCV_${_module}_LIBRARY
       AND EXISTS "${OpenCV_INCLUDE_DIR}/opencv2/${_module}.hpp")
        set(OpenCV_${_module}_FOUND TRUE)
    else()
        set(OpenCV_${_module}_FOUND FALSE)
    endif()
endforeach()

find_package_handle_standard_args(OpenCV
    REQUIRED_VARS OpenCV_INCLUDE_DIR
    VERSION_VAR OpenCV_VERSION
    HANDLE_COMPONENTS)

if(OpenCV_FOUND)
    foreach(_module IN LISTS _opencv_all)
        if(OpenCV_${_module}_FOUND AND NOT TARGET OpenCV::${_module})
            add_library(OpenCV::${_module} UNKNOWN IMPORTED)
            set_target_properties(OpenCV::${_module} PROPERTIES
                IMPORTED_LOCATION "${OpenCV_${_module}_LIBRARY}"
                INTERFACE_INCLUDE_DIRECTORIES "${OpenCV_INCLUDE_DIR}")
        endif()
    endforeach()
    # Dependencies once every target exists.
    foreach(_module IN LISTS _opencv_all)
        if(TARGET OpenCV::${_module})
            set(_links "")
            foreach(_dep IN LISTS _opencv_deps_${_module})
                if(TARGET OpenCV::${_dep})
                    list(APPEND _links OpenCV::${_dep})
                endif()
            endforeach()
            set_property(TARGET OpenCV::${_module} PROPERTY INTERFACE_LINK_LIBRARIES "${_links}")
        endif()
    endforeach()
endif()

# gk_library_soname(<variable> <library file>): the name the dynamic loader knows a library by
# (its SONAME, as libopencv_video.so.406), for a module loaded when first needed rather than
# linked; the file's own name when the name cannot be read.
function(gk_library_soname variable file)
    get_filename_component(_real "${file}" REALPATH)
    get_filename_component(_name "${_real}" NAME)
    if(CMAKE_OBJDUMP)
        execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${_real}"
            OUTPUT_VARIABLE _dump ERROR_QUIET RESULT_VARIABLE _result)
        if(_result EQUAL 0 AND _dump MATCHES "SONAME +([^ \n]+)")
            set(_name "${CMAKE_MATCH_1}")
        endif()
    endif()
    set(${variable} "${_name}" PARENT_SCOPE)
endfunction()
