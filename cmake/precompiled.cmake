# Qt's headers are most of the compile time of every source file: each
# library compiles them once, as a precompiled header shared by the targets
# that see the same Qt modules (the header is only valid with the same
# defines, and QT_<MODULE>_LIB names the modules).
#   tarnwick_precompile_qt(target core|widgets)
# A source file that must see its own headers first sets the source property
# SKIP_PRECOMPILE_HEADERS.
option(TARNWICK_PCH "Share precompiled Qt headers among the libraries" ON)

if(TARNWICK_PCH)
  add_library(tarnwick_pch_core STATIC ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
  target_link_libraries(tarnwick_pch_core PRIVATE Qt6::Core)
  target_precompile_headers(tarnwick_pch_core PRIVATE <QtCore/QtCore>)

  add_library(tarnwick_pch_widgets STATIC ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
  target_link_libraries(tarnwick_pch_widgets PRIVATE Qt6::Widgets)
  target_precompile_headers(tarnwick_pch_widgets PRIVATE <QtWidgets/QtWidgets>)
  set_target_properties(tarnwick_pch_core tarnwick_pch_widgets PROPERTIES AUTOMOC OFF)
endif()

function(tarnwick_precompile_qt target family)
  if(TARNWICK_PCH)
    target_precompile_headers(${target} REUSE_FROM tarnwick_pch_${family})
  endif()
endfunction()
