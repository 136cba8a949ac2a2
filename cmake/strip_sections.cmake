# Run by CPack on the staged files before it packs them: the programs and
# the gdk-pixbuf module lose
# the .comment and .note sections as well, as Debian's dh_strip leaves them
# (CPack's own stripping keeps those).
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/lib/*/gdk-pixbuf-2.0/*/loaders/*.so")
foreach(program ${programs})
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note ${program}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
