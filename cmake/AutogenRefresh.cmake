# With Ninja, CMake 3.25 does not rerun moc for a target when a re-glob adds new headers: the
# autogen step only depends on the files it saw before. When the list of a target's sources
# changes, drop the autogen timestamp so the next build runs moc again.
function(quivaner_refresh_autogen target sources)
  string(SHA256 digest "${sources}")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
  if(NOT "${digest}" STREQUAL "${QUIVANER_AUTOGEN_DIGEST_${target}}")
    file(REMOVE "${stamp}")
    set(QUIVANER_AUTOGEN_DIGEST_${target} "${digest}" CACHE INTERNAL "")
  endif()
endfunction()
