# gk_precompile_qt_headers(<directory>): every target made in <directory> and below that uses Qt
# gets a precompiled header of the Qt and standard headers most of its files include, so that each
# file no longer parses them anew. Targets of the same kind (library or test, and the highest Qt
# module they link: Core, Gui or Widgets) share one header, made once by a small target in the
# calling folder, whose compile options they have. Targets without Qt (the engines, the
# simulation) and those with DISABLE_PRECOMPILE_HEADERS are left as they are. Call it once, after
# every target is made.

# The headers of each kind, from the bottom module up; each kind takes those below it too.
set(_GK_PCH_HEADERS_Core
    <algorithm> <cmath> <cstring> <functional> <memory> <vector>
    <QByteArray> <QList> <QMetaType> <QObject> <QString> <QStringList> <QVector>)
set(_GK_PCH_HEADERS_Gui <QColor> <QImage> <QLineF> <QPainter> <QPointF>)
set(_GK_PCH_HEADERS_Widgets
    <QCheckBox> <QComboBox> <QDialog> <QGridLayout> <QGroupBox> <QHBoxLayout> <QLabel>
    <QLineEdit> <QMouseEvent> <QPushButton> <QRadioButton> <QSlider> <QSpinBox> <QUndoStack>
    <QVBoxLayout> <QWidget>)
set(_GK_PCH_HEADERS_Test <QSignalSpy> <QtTest>)

# The Qt modules a target is built against: those it links and those its libraries pass on.
function(_gk_qt_modules out target)
    set(found "")
    set(seen "")
    get_target_property(queue ${target} LINK_LIBRARIES)
    if(NOT queue)
        set(queue "")
    endif()
    while(queue)
        list(POP_FRONT queue item)
        # A library linked only (a private one of a static library) passes on no headers.
        if(item MATCHES "^\\$<LINK_ONLY:" OR item IN_LIST seen OR NOT TARGET ${item})
            continue()
        endif()
        list(APPEND seen ${item})
        if(item MATCHES "^Qt5::(Core|Gui|Widgets|Test)$")
            list(APPEND found ${CMAKE_MATCH_1})
        endif()
        get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
        if(next)
            list(APPEND queue ${next})
        endif()
    endwhile()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(_gk_targets_below out directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        _gk_targets_below(below ${subdirectory})
        list(APPEND targets ${below})
    endforeach()
    set(${out} "${targets}" PARENT_SCOPE)
endfunction()

function(gk_precompile_qt_headers directory)
    # ccache takes a file compiled with a precompiled header from its store only when GCC keeps the
    # header's name in its preprocessed output and clang leaves the time out of the header.
    set(options "")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set(options -fpch-preprocess)
    elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(options "SHELL:-Xclang -fno-pch-timestamp")
    endif()
    _gk_targets_below(targets ${directory})
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        get_target_property(disabled ${target} DISABLE_PRECOMPILE_HEADERS)
        if(disabled
           OR NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
            continue()
        endif()
        _gk_qt_modules(modules ${target})
        if(NOT modules)
            continue()
        endif()
        set(headers ${_GK_PCH_HEADERS_Core})
        set(libraries Qt5::Core)
        set(kind core)
        if("Gui" IN_LIST modules OR "Widgets" IN_LIST modules)
            list(APPEND headers ${_GK_PCH_HEADERS_Gui})
            set(libraries Qt5::Gui)
            set(kind gui)
        endif()
        if("Widgets" IN_LIST modules)
            list(APPEND headers ${_GK_PCH_HEADERS_Widgets})
            set(libraries Qt5::Widgets)
            set(kind widgets)
        endif()
        # A test's header also holds QtTest, and the definitions of the test support library; a
        # test and its header are compiled with the tests' own optimisation (GK_TEST_OPTIMIZE).
        set(optimize "")
        if("Test" IN_LIST modules)
            list(APPEND headers ${_GK_PCH_HEADERS_Test})
            list(APPEND libraries Qt5::Test gk_testsupport)
            set(kind test_${kind})
            set(optimize ${GK_TEST_OPTIMIZE})
        endif()
        # A sanitizer build's tests are compiled with GK_SANITIZED, which the shared header then
        # has too.
        get_target_property(definitions ${target} COMPILE_DEFINITIONS)
        set(sanitized OFF)
        if(definitions AND "GK_SANITIZED" IN_LIST definitions)
            set(sanitized ON)
            set(kind ${kind}_sanitized)
        endif()
        set(host gk_pch_${kind})
        if(NOT TARGET ${host})
            set(source ${CMAKE_CURRENT_BINARY_DIR}/${host}.cpp)
            file(CONFIGURE OUTPUT ${source} CONTENT "// Compiles the shared precompiled header.\n")
            add_library(${host} OBJECT ${source})
            target_link_libraries(${host} PRIVATE ${libraries})
            if(sanitized)
                target_compile_definitions(${host} PRIVATE GK_SANITIZED)
            endif()
            target_compile_options(${host} PRIVATE ${options} ${optimize})
            set_target_properties(${host} PROPERTIES AUTOMOC OFF)
            target_precompile_headers(${host} PRIVATE ${headers})
        endif()
        target_compile_options(${target} PRIVATE ${options} ${optimize})
        target_precompile_headers(${target} REUSE_FROM ${host})
        # A target that lists no header has nothing for moc outside its own files (a test includes
        # its .moc), so its collection of moc output is empty; loading the shared header into that
        # empty file would cost as much as compiling a small source.
        get_target_property(sources ${target} SOURCES)
        list(FILTER sources INCLUDE REGEX "\\.(h|hpp)$")
        get_target_property(automoc ${target} AUTOMOC)
        if(automoc AND NOT sources)
            get_target_property(binary_dir ${target} BINARY_DIR)
            set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
                TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()
