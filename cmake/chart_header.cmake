# The chart library's header brings most of Qt with it: parsing it costs a
# source several seconds. It is precompiled once, for the platform layer,
# and the other Qt layers reuse that header (their flags are the same).
# Loading the precompiled header costs about two seconds itself, so the
# sources that never read the chart library skip it.

# chainsim_chart_header(TARGET READERS source ...): TARGET's sources listed
# after READERS read the chart library (directly or through a header); the
# others skip the precompiled header.
function(chainsim_chart_header target)
  cmake_parse_arguments(PARSE_ARGV 1 CHART "" "" "READERS")
  if(target STREQUAL "chainplatform")
    target_precompile_headers(${target} PRIVATE <qcustomplot.h>)
  else()
    target_precompile_headers(${target} REUSE_FROM chainplatform)
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    if(NOT source IN_LIST CHART_READERS)
      set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()
