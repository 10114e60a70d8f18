# Build speed: a compiler cache, a faster linker and precompiled toolkit and standard headers.
# None of them changes what is built; each can be turned off.
option(ORRISWEAVE_CCACHE "Compile through ccache when it is installed" ON)
option(ORRISWEAVE_FAST_LINKER "Link with mold (or lld) when it is installed" ON)
option(ORRISWEAVE_PCH "Precompile the toolkit, test and standard headers" ON)

if(ORRISWEAVE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(ORRISWEAVE_CCACHE_PROGRAM ccache)
  if(ORRISWEAVE_CCACHE_PROGRAM)
    # Paths below the checkout are hashed relative to it, so that a clone in another folder
    # reuses what this one compiled; precompiled headers need the two sloppiness settings.
    set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      ${ORRISWEAVE_CCACHE_PROGRAM})
  endif()
endif()

if(ORRISWEAVE_FAST_LINKER)
  foreach(linker mold lld)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=${linker})
    check_cxx_source_compiles("int main() { return 0; }" ORRISWEAVE_LINKS_WITH_${linker})
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(ORRISWEAVE_LINKS_WITH_${linker})
      add_link_options(-fuse-ld=${linker})
      break()
    endif()
  endforeach()
endif()

# Adds headers to precompile for a target and for every target that links it.
function(orrisweave_precompile target)
  # The fuzz build (clang, libFuzzer) does not build with them; it is rarely built and small.
  if(ORRISWEAVE_PCH AND NOT ORRISWEAVE_FUZZ)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      target_precompile_headers(${target} INTERFACE ${ARGN})
    else()
      target_precompile_headers(${target} PUBLIC ${ARGN})
    endif()
  endif()
endfunction()
