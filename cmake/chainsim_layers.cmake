# Every layer of the project is one static library with an alias name. Each
# also gets a copy built without optimisation (<name>_O0, built only when
# something needs it): the results must be the same bits at every
# optimisation level, and the batch runner built from these copies is how
# the tests compare them. And a copy of position-independent code
# (<name>_pic, also only when needed) for the Python module, a shared object.

# chainsim_layer(NAME ALIAS SOURCES ... [LINK ...])
# LINK lists what the layer uses, layers by their alias names.
function(chainsim_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "ALIAS" "SOURCES;LINK")
  add_library(${name} STATIC ${LAYER_SOURCES})
  add_library(${LAYER_ALIAS} ALIAS ${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${LAYER_LINK})

  add_library(${name}_O0 STATIC EXCLUDE_FROM_ALL ${LAYER_SOURCES})
  target_include_directories(${name}_O0 PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name}_O0 PRIVATE -O0)
  _chainsim_copy_links(links _O0 ${LAYER_LINK})
  target_link_libraries(${name}_O0 PUBLIC ${links})

  add_library(${name}_pic STATIC EXCLUDE_FROM_ALL ${LAYER_SOURCES})
  target_include_directories(${name}_pic PUBLIC ${PROJECT_SOURCE_DIR})
  # Hidden: the shared object exports none of the layers' functions, so that
  # calls among them bind within it and inline as in the programs, instead
  # of going through its procedure linkage table as interposable symbols.
  set_target_properties(${name}_pic PROPERTIES
    POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  _chainsim_copy_links(links _pic ${LAYER_LINK})
  target_link_libraries(${name}_pic PUBLIC ${links})
endfunction()

# chainsim_program(NAME SOURCES ... [LINK ...]): a program and its
# unoptimised copy <name>_O0 on the layers' copies.
function(chainsim_program name)
  cmake_parse_arguments(PARSE_ARGV 1 PROGRAM "" "" "SOURCES;LINK")
  add_executable(${name} ${PROGRAM_SOURCES})
  target_link_libraries(${name} PRIVATE ${PROGRAM_LINK})

  add_executable(${name}_O0 EXCLUDE_FROM_ALL ${PROGRAM_SOURCES})
  target_compile_options(${name}_O0 PRIVATE -O0)
  _chainsim_copy_links(links _O0 ${PROGRAM_LINK})
  target_link_libraries(${name}_O0 PRIVATE ${links})
endfunction()

# The layers among the links by their copies <layer><suffix>, everything
# else as it is.
function(_chainsim_copy_links result suffix)
  set(links)
  foreach(link ${ARGN})
    if(TARGET ${link})
      get_target_property(layer ${link} ALIASED_TARGET)
      if(layer AND TARGET ${layer}${suffix})
        list(APPEND links ${layer}${suffix})
        continue()
      endif()
    endif()
    list(APPEND links ${link})
  endforeach()
  set(${result} ${links} PARENT_SCOPE)
endfunction()
