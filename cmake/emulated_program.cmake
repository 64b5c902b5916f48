# kv_program_path(VAR TARGET): the path a test executes to run the program TARGET as a user would.
# Natively that is the program itself. In a cross build whose programs run under an emulator
# (CMAKE_CROSSCOMPILING_EMULATOR), a test that executes the program must go through the emulator,
# so VAR names a generated shell script beside the build's programs that runs it there, with the
# script's own path as the program's argv[0] (as the usage line prints it).
function(kv_program_path var target)
  if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${var} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    return()
  endif()
  set(emulator "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND emulator " '${word}'")
  endforeach()
  set(script ${CMAKE_BINARY_DIR}/emulated/${target})
  file(GENERATE OUTPUT ${script}
    CONTENT "#!/bin/sh\n# ${target} on the emulated target processor.\nexec${emulator} -0 \"$0\" '$<TARGET_FILE:${target}>' \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(${var} ${script} PARENT_SCOPE)
endfunction()
