# Debian's narrow OpenCV development packages ship headers and libraries but no CMake config, so
# this module makes an imported target OpenCV::<module> for each component asked for.
#   find_package(OpenCV 4.6 REQUIRED MODULE COMPONENTS core imgproc video)
find_path(OpenCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)

if(OpenCV_INCLUDE_DIR AND EXISTS "${OpenCV_INCLUDE_DIR}/opencv2/core/version.hpp")
    file(STRINGS "${OpenCV_INCLUDE_DIR}/opencv2/core/version.hpp" _gk_cv_version
        REGEX "^#define CV_VERSION_(MAJOR|MINOR|REVISION) +[0-9]+")
    foreach(_part MAJOR MINOR REVISION)
        string(REGEX REPLACE ".*CV_VERSION_${_part} +([0-9]+).*" "\\1" _gk_cv_${_part}
            "${_gk_cv_version}")
    endforeach()
    set(OpenCV_VERSION "${_gk_cv_MAJOR}.${_gk_cv_MINOR}.${_gk_cv_REVISION}")
endif()

set(_gk_cv_required OpenCV_INCLUDE_DIR)
foreach(_module IN LISTS OpenCV_FIND_COMPONENTS)
    find_library(OpenCV_${_module}_LIBRARY NAMES opencv_${_module})
    if(OpenCV_${_module}_LIBRARY AND OpenCV_INCLUDE_DIR)
        set(OpenCV_${_module}_FOUND TRUE)
    endif()
    if(OpenCV_FIND_REQUIRED_${_module})
        list(APPEND _gk_cv_required OpenCV_${_module}_LIBRARY)
    endif()
endforeach()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(OpenCV
    REQUIRED_VARS ${_gk_cv_required}
    VERSION_VAR OpenCV_VERSION
    HANDLE_COMPONENTS)

foreach(_module IN LISTS OpenCV_FIND_COMPONENTS)
    if(OpenCV_${_module}_FOUND AND NOT TARGET OpenCV::${_module})
        add_library(OpenCV::${_module} UNKNOWN IMPORTED)
        set_target_properties(OpenCV::${_module} PROPERTIES
            IMPORTED_LOCATION "${OpenCV_${_module}_LIBRARY}"
            INTERFACE_INCLUDE_DIRECTORIES "${OpenCV_INCLUDE_DIR}")
    endif()
endforeach()
mark_as_advanced(OpenCV_INCLUDE_DIR)
