# Run by CPack once every component is staged: Debian wants manual pages
# compressed with gzip -9n (no name or time stamp, so every build gives the same
# bytes); an installation may hold them plain.
file(GLOB_RECURSE staged LIST_DIRECTORIES false ${CPACK_TEMPORARY_DIRECTORY}/*)
foreach(page IN LISTS staged)
  if(page MATCHES "/share/man/(.+/)?man[0-9]/[^/]+\\.[0-9][a-z]*$" AND NOT IS_SYMLINK ${page})
    execute_process(COMMAND gzip -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
