# Helpers of the native build: the folder table and one static library per
# engine folder.

# Reads cmake/layers.txt: ZV_LAYER_FOLDERS (engine folders in order, a
# folder's rooms "folder/room" before it), per folder ZV_USES_<name> (the
# folders it may use directly; <name> is the folder with "/" as "_") and
# ZV_ROOMS_<folder> (the rooms a folder is split into).
function(zv_read_layers)
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/layers.txt lines)
  set(folders "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([a-z0-9_]+(/[a-z0-9_]+)?):(.*)$")
      set(f ${CMAKE_MATCH_1})
      string(STRIP "${CMAKE_MATCH_3}" uses)
      separate_arguments(uses UNIX_COMMAND "${uses}")
      list(APPEND folders ${f})
      string(REPLACE "/" "_" name ${f})
      set(ZV_USES_${name} ${uses} PARENT_SCOPE)
      if(f MATCHES "^([a-z0-9_]+)/([a-z0-9_]+)$")
        list(APPEND rooms_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
        set(ZV_ROOMS_${CMAKE_MATCH_1} ${rooms_${CMAKE_MATCH_1}} PARENT_SCOPE)
      endif()
    endif()
  endforeach()
  set(ZV_LAYER_FOLDERS ${folders} PARENT_SCOPE)
endfunction()

# The .cpp files of a folder, applying ZV_SOURCE_FILTER.
function(zv_sources out dir)
  file(GLOB files CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(ZV_SOURCE_FILTER)
    set(kept "")
    foreach(f ${files})
      get_filename_component(n ${f} NAME)
      if(n MATCHES "${ZV_SOURCE_FILTER}")
        list(APPEND kept ${f})
      endif()
    endforeach()
    set(files ${kept})
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# zv_engine_folder(<folder> [EXTERNAL libs...]): the static library zv_<name>
# of the current folder or room ("viewmodel/graph": zv_viewmodel_graph),
# linking the folders the table lets it use. A folder split into rooms is an
# interface library over them.
function(zv_engine_folder folder)
  cmake_parse_arguments(ARG "" "" "EXTERNAL" ${ARGN})
  string(REPLACE "/" "_" name ${folder})
  set(deps "")
  foreach(u IN LISTS ZV_USES_${name})
    string(REPLACE "/" "_" u ${u})
    if(TARGET zv_${u})
      list(APPEND deps zv_${u})
    endif()
  endforeach()
  if(ZV_ROOMS_${name})
    add_library(zv_${name} INTERFACE)
    target_link_libraries(zv_${name} INTERFACE ${deps})
    return()
  endif()
  zv_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT srcs)
    return()
  endif()
  add_library(zv_${name} STATIC ${srcs})
  target_include_directories(zv_${name} PUBLIC ${ZV_ENGINE_ROOT})
  target_link_libraries(zv_${name} PUBLIC ${deps} ${ARG_EXTERNAL})
  set_property(GLOBAL APPEND PROPERTY ZV_ENGINE_LIBS zv_${name})
  set_property(GLOBAL APPEND PROPERTY ZV_ENGINE_EXTERNAL ${ARG_EXTERNAL})
endfunction()
