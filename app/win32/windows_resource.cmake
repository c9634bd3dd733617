# pellora_windows_resource(<target> <file name> <description> <icon or "">)
# Gives a Windows program its manifest (pellora.manifest), its version
# information and, if named, its icon. Included by every folder that builds a
# Windows program.
enable_language(RC)
function(pellora_windows_resource target name description icon)
  set(dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  set(PELLORA_FILE_NAME ${name})
  set(PELLORA_FILE_DESCRIPTION "${description}")
  set(PELLORA_FILE_TYPE VFT_APP)
  set(PELLORA_MANIFEST ${dir}/pellora.manifest)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
  file(READ ${dir}/pellora.rc.in template)
  if(icon)
    set(PELLORA_ICON ${icon})
  else()
    string(REGEX REPLACE "1 ICON [^\n]*\n" "" template "${template}")
  endif()
  file(CONFIGURE OUTPUT ${rc} CONTENT "${template}" @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # The resource compiler does not see the manifest as a dependency.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${PELLORA_MANIFEST})
endfunction()
