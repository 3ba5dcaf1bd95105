# Unity files: an area's or a test program's sources compiled together, a
# batch of up to QUILVANE_UNITY_BATCH in one file, so the templates their
# headers share (Asio's coroutines, the test framework, JSON) are
# instantiated and their code made once per batch instead of once per file.
# A unity file includes its sources by paths relative to itself, so its
# text holds no checkout's folder.
#
# quilvane_unity(OUT ALONE paths... SOURCES files...): OUT gets the unity
# files and the sources compiled on their own: those ALONE names (paths
# under the current source folder, for files whose names at file scope
# clash with another's), what isn't a .cpp file, and every source when
# QUILVANE_UNITY is off.
option(QUILVANE_UNITY "Compile sources together in unity files" ON)
set(QUILVANE_UNITY_BATCH 8 CACHE STRING "Most sources in one unity file")

function(quilvane_unity out)
  cmake_parse_arguments(U "" "" "ALONE;SOURCES" ${ARGN})
  set(alone "")
  set(group "")
  foreach(f IN LISTS U_SOURCES)
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${f})
    if(NOT QUILVANE_UNITY OR NOT f MATCHES "\\.cpp$" OR rel IN_LIST U_ALONE)
      list(APPEND alone ${f})
    else()
      list(APPEND group ${f})
    endif()
  endforeach()
  list(LENGTH group n)
  if(n LESS 2)
    set(${out} ${U_SOURCES} PARENT_SCOPE)
    return()
  endif()
  # Batches of even size, in the glob's order (neighbours share the most).
  math(EXPR batches "(${n} + ${QUILVANE_UNITY_BATCH} - 1) / ${QUILVANE_UNITY_BATCH}")
  math(EXPR size "(${n} + ${batches} - 1) / ${batches}")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/unity)
  set(unity "")
  set(i 0)
  set(content "")
  foreach(f IN LISTS group)
    file(RELATIVE_PATH rel ${dir} ${f})
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR i "${i} + 1")
    math(EXPR end "${i} % ${size}")
    if(end EQUAL 0 OR i EQUAL n)
      math(EXPR k "(${i} - 1) / ${size}")
      set(file ${dir}/${out}_${k}.cpp)
      # Written only when it changes, so configuring again rebuilds nothing.
      file(CONFIGURE OUTPUT ${file} CONTENT "${content}")
      list(APPEND unity ${file})
      set(content "")
    endif()
  endforeach()
  set(${out} ${unity} ${alone} PARENT_SCOPE)
endfunction()
