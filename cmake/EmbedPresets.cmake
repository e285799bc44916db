# Export's presets are data: one JSON file each in presets/. They are built
# into the program (a source generated here from the files, remade when one
# changes), so nothing is looked up at run time.
function(testora_embed_presets output)
  file(GLOB preset_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/presets/*.json)
  list(SORT preset_files)
  set(entries "")
  foreach(file ${preset_files})
    get_filename_component(name ${file} NAME_WE)
    file(READ ${file} text)
    string(APPEND entries "    {\"${name}\", R\"preset(${text})preset\"},\n")
  endforeach()
  set(content "// Generated from presets/*.json by cmake/EmbedPresets.cmake.\n#include \"export/presets.h\"\n\nnamespace host {\n\nconst std::vector<PresetFile>& PresetFiles() {\n    static const std::vector<PresetFile> files = {\n${entries}    };\n    return files;\n}\n\n}  // namespace host\n")
  file(CONFIGURE OUTPUT ${output} CONTENT "${content}" @ONLY)
endfunction()
