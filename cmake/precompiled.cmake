# Qt's headers are most of the compile time of every source file: each
# library compiles the common ones once, as a precompiled header shared by the
# targets that see the same Qt modules (the header is only valid with the same
# defines, and QT_<MODULE>_LIB names the modules). The lists hold the headers
# the sources include most, not the modules' whole umbrella headers: a large
# precompiled header costs every file that loads it, more than it saves there.
#   tarnwick_precompile_qt(target core|core_reentrant|widgets)
# core_reentrant is the core list for the targets that see the sound server's
# and the media library's -D_REENTRANT (libpulse, mpv): GCC refuses a header
# precompiled without it, and those sources would each parse Qt again.
option(TARNWICK_PCH "Share precompiled Qt headers among the libraries" ON)

set(tarnwick_pch_core_headers
    <QObject> <QString> <QStringList> <QByteArray> <QList> <QFile> <QFileInfo> <QDir>
    <QTimer> <QElapsedTimer> <QPointer> <QMetaObject> <functional> <memory> <vector>)
set(tarnwick_pch_widgets_headers ${tarnwick_pch_core_headers}
    <QCoreApplication> <QApplication> <QWidget> <QDialog> <QLabel> <QPushButton> <QSlider> <QAction>
    <QMessageBox> <QPainter> <QColor> <QImageReader>)

if(TARNWICK_PCH)
  add_library(tarnwick_pch_core STATIC ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
  target_link_libraries(tarnwick_pch_core PRIVATE Qt6::Core)
  target_precompile_headers(tarnwick_pch_core PRIVATE ${tarnwick_pch_core_headers})

  add_library(tarnwick_pch_core_reentrant STATIC ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
  target_link_libraries(tarnwick_pch_core_reentrant PRIVATE Qt6::Core)
  target_compile_definitions(tarnwick_pch_core_reentrant PRIVATE _REENTRANT)
  target_precompile_headers(tarnwick_pch_core_reentrant PRIVATE ${tarnwick_pch_core_headers})

  add_library(tarnwick_pch_widgets STATIC ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
  target_link_libraries(tarnwick_pch_widgets PRIVATE Qt6::Widgets)
  target_precompile_headers(tarnwick_pch_widgets PRIVATE ${tarnwick_pch_widgets_headers})
  set_target_properties(tarnwick_pch_core tarnwick_pch_core_reentrant tarnwick_pch_widgets PROPERTIES AUTOMOC OFF)
endif()

function(tarnwick_precompile_qt target family)
  if(TARNWICK_PCH)
    target_precompile_headers(${target} REUSE_FROM tarnwick_pch_${family})
  endif()
endfunction()
