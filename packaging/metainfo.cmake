# pellora_write_metainfo(<output> <screenshot url>): writes Pellora's AppStream
# metadata from invalid.example.pellora.metainfo.xml.in. AppStream takes a
# screenshot only as a web address; with an empty <screenshot url> the entry
# is left out.
function(pellora_write_metainfo output screenshot_url)
  set(PELLORA_METAINFO_SCREENSHOTS "")
  if(NOT screenshot_url STREQUAL "")
    string(CONCAT PELLORA_METAINFO_SCREENSHOTS
      "  <screenshots>\n"
      "    <screenshot type=\"default\">\n"
      "      <caption>The window showing the six lines for a number from the demo lookup"
      " service</caption>\n"
      "      <image type=\"source\" width=\"398\" height=\"325\">${screenshot_url}</image>\n"
      "    </screenshot>\n"
      "  </screenshots>")
  endif()
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/invalid.example.pellora.metainfo.xml.in
                 ${output} @ONLY)
endfunction()
