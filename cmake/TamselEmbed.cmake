# tamsel_embed_file(<target> <file> NAMESPACE <ns> NAME <name>)
# Compiles the bytes of <file> into <target> as `const std::string_view <ns>::<name>`, regenerated
# whenever the file changes. The owning component declares the name in one of its private headers.
set(TAMSEL_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake")

function(tamsel_embed_file target file)
  cmake_parse_arguments(ARG "" "NAMESPACE;NAME" "" ${ARGN})
  get_filename_component(file_name "${file}" NAME)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${ARG_NAME}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${file} -DOUTPUT=${out} -DNAMESPACE=${ARG_NAMESPACE}
            -DNAME=${ARG_NAME} -P "${TAMSEL_EMBED_SCRIPT}"
    DEPENDS "${file}" "${TAMSEL_EMBED_SCRIPT}"
    COMMENT "Embedding ${file_name}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
