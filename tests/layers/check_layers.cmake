# Fails when a source file includes a project header that its layer may not use.
# Layers, bottom to top, and the folders each may include from (its own among them):
#   base    -> base
#   core    -> base core
#   ocr     -> base core ocr
#   formats -> base core ocr formats
#   batch   -> base core formats batch
#   gui     -> base core batch gui        (formats stay behind the batch)
#   app     -> base core ocr batch gui app
# Run as: cmake -DROOT=<source folder> -P check_layers.cmake
set(allowed_base base)
set(allowed_core base core)
set(allowed_ocr base core ocr)
set(allowed_formats base core ocr formats)
set(allowed_batch base core formats batch)
set(allowed_gui base core batch gui)
set(allowed_app base core ocr batch gui app)
set(layers base core ocr formats batch gui app)

set(violations "")
set(checked 0)
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources "${ROOT}/${layer}/*.cpp" "${ROOT}/${layer}/*.h")
  foreach(source IN LISTS sources)
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      if(NOT header MATCHES "/")
        # A header beside the source (same folder): its own layer.
        continue()
      endif()
      string(REGEX REPLACE "/.*" "" folder "${header}")
      list(FIND layers "${folder}" is_layer)
      if(is_layer EQUAL -1)
        continue()  # not a project layer (a library's own path)
      endif()
      list(FIND allowed_${layer} "${folder}" ok)
      if(ok EQUAL -1)
        file(RELATIVE_PATH rel "${ROOT}" "${source}")
        string(APPEND violations "  ${rel} includes ${header} (${layer} may use: ${allowed_${layer}})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no sources found under ${ROOT}")
endif()
if(violations)
  message(FATAL_ERROR "A layer includes a header it may not use:\n${violations}")
endif()
message(STATUS "layers: ${checked} files include only what their layer may use")
