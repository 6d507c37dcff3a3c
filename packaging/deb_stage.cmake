# CPack runs this on the staged tree of make deb, before it packs it (CPACK_PRE_BUILD_SCRIPTS).
# The package's lintian overrides go in here, as they belong to the package, not to make install.
# The programs are stripped as Debian's own packages are: no symbols and no .comment or .note
# section, which hold only the compiler's name and nothing the program runs with. The modes are
# made the same whatever the umask of whoever built it (directories 755, no group or other
# write), and every time stamp is set to SOURCE_DATE_EPOCH, so the package does not say when
# it was built.
set(stage "${CPACK_TEMPORARY_DIRECTORY}")
set(usr "${stage}${CPACK_PACKAGING_INSTALL_PREFIX}")
file(MAKE_DIRECTORY "${usr}/share/lintian/overrides")
configure_file("${CMAKE_CURRENT_LIST_DIR}/lintian-overrides" "${usr}/share/lintian/overrides/quon-game"
               COPYONLY)
foreach(program IN ITEMS games/quon-game bin/quon-world)
  set(path "${usr}/${program}")
  if(EXISTS "${path}")
    execute_process(COMMAND "${CPACK_QUON_STRIP}" --strip-unneeded --remove-section=.comment
                            --remove-section=.note "${path}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
execute_process(COMMAND find "${stage}" -type d -exec chmod 0755 {} +
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND find "${stage}" -type f -exec chmod go-w {} +
                COMMAND_ERROR_IS_FATAL ANY)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND find "${stage}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
