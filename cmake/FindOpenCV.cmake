# Finds OpenCV from Debian's narrow development packages (libopencv-core-dev, -imgproc-dev, …),
# which ship neither a CMake package nor a pkg-config file. Each asked component becomes an
# imported target OpenCV::<component>; every one but core brings core with it.
#
#   find_package(OpenCV 4.6 REQUIRED COMPONENTS core imgproc)
#
# Sets OpenCV_FOUND, OpenCV_VERSION and OpenCV_INCLUDE_DIR.

find_path(OpenCV_INCLUDE_DIR opencv2/core/version.hpp PATH_SUFFIXES opencv4)

if(OpenCV_INCLUDE_DIR)
    file(STRINGS ${OpenCV_INCLUDE_DIR}/opencv2/core/version.hpp _gk_cv_version
        REGEX "^#define CV_VERSION_(MAJOR|MINOR|REVISION) +[0-9]+")
    foreach(part MAJOR MINOR REVISION)
        string(REGEX REPLACE ".*#define CV_VERSION_${part} +([0-9]+).*" "\\1" _gk_cv_${part}
            "${_gk_cv_version}")
    endforeach()
    set(OpenCV_VERSION "${_gk_cv_MAJOR}.${_gk_cv_MINOR}.${_gk_cv_REVISION}")
endif()

set(_gk_cv_components ${OpenCV_FIND_COMPONENTS})
if(NOT _gk_cv_components)
    set(_gk_cv_components core)
endif()
list(REMOVE_DUPLICATES _gk_cv_components)
# core first, so that the others can link to its target.
list(REMOVE_ITEM _gk_cv_components core)
list(PREPEND _gk_cv_components core)

foreach(component ${_gk_cv_components})
    find_library(OpenCV_${component}_LIBRARY opencv_${component})
    if(OpenCV_INCLUDE_DIR AND OpenCV_${component}_LIBRARY
            AND EXISTS ${OpenCV_INCLUDE_DIR}/opencv2/${component}.hpp)
        set(OpenCV_${component}_FOUND TRUE)
        if(NOT TARGET OpenCV::${component})
            add_library(OpenCV::${component} UNKNOWN IMPORTED)
            set_target_properties(OpenCV::${component} PROPERTIES
                IMPORTED_LOCATION ${OpenCV_${component}_LIBRARY}
                INTERFACE_INCLUDE_DIRECTORIES ${OpenCV_INCLUDE_DIR})
            if(NOT component STREQUAL "core")
                set_target_properties(OpenCV::${component} PROPERTIES
                    INTERFACE_LINK_LIBRARIES OpenCV::core)
            endif()
        endif()
    else()
        set(OpenCV_${component}_FOUND FALSE)
    endif()
    mark_as_advanced(OpenCV_${component}_LIBRARY)
endforeach()
mark_as_advanced(OpenCV_INCLUDE_DIR)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(OpenCV
    REQUIRED_VARS OpenCV_INCLUDE_DIR OpenCV_core_LIBRARY
    VERSION_VAR OpenCV_VERSION
    HANDLE_COMPONENTS)
