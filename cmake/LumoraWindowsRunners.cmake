# The runners of Windows DLL plug-ins, i686 for *.spi and x86-64 for *.sph,
# cross-built with mingw-w64 as sub-builds of the Linux and the Windows
# builds, so that they land and install beside the viewer. With the tests,
# the same sub-builds make the Windows fixture plug-ins.
#
# LUMORA_WINDOWS_RUNNER_TREE_<arch> may name the runner tree of another build
# of the same sources (its runner-<arch> folder): this build then brings that
# tree up to date and installs from it instead of compiling the same runner
# again. A sub-build takes nothing from the build around it but the sources,
# the warnings' setting and the install prefix (which the installation from
# the other tree names anew), so one tree serves every build of the sources.
include(ExternalProject)

set(LUMORA_WINDOWS_FIXTURE_DIR ${CMAKE_BINARY_DIR}/tests/fixtures/windows CACHE INTERNAL "")
# Below the sub-build's install prefix, which is the build root of the build it serves.
set(LUMORA_WINDOWS_FIXTURE_FOLDER tests/fixtures/windows)

# Stops unless TREE is a runner sub-build of these sources for the same
# machine, with the fixtures if this build's tests need them.
function(lumora_check_runner_tree arch toolchain tree)
  if(NOT EXISTS ${tree}/CMakeCache.txt)
    message(FATAL_ERROR "LUMORA_WINDOWS_RUNNER_TREE_${arch}: ${tree} is no configured build tree")
  endif()
  load_cache(${tree} READ_WITH_PREFIX given_ CMAKE_HOME_DIRECTORY CMAKE_TOOLCHAIN_FILE LUMORA_WINDOWS_FIXTURES)
  get_filename_component(given_source "${given_CMAKE_HOME_DIRECTORY}" REALPATH)
  get_filename_component(own_source "${PROJECT_SOURCE_DIR}/runner/windows" REALPATH)
  get_filename_component(given_toolchain "${given_CMAKE_TOOLCHAIN_FILE}" REALPATH)
  get_filename_component(own_toolchain "${PROJECT_SOURCE_DIR}/cmake/${toolchain}" REALPATH)
  if(NOT given_source STREQUAL own_source OR NOT given_toolchain STREQUAL own_toolchain)
    message(FATAL_ERROR "LUMORA_WINDOWS_RUNNER_TREE_${arch}: ${tree} is not the ${arch} runner of ${PROJECT_SOURCE_DIR}")
  endif()
  if(LUMORA_TESTS AND NOT given_LUMORA_WINDOWS_FIXTURES STREQUAL LUMORA_WINDOWS_FIXTURE_FOLDER)
    message(FATAL_ERROR "LUMORA_WINDOWS_RUNNER_TREE_${arch}: ${tree} does not install the fixture plug-ins "
                        "below its prefix, which the tests need")
  endif()
endfunction()

function(lumora_windows_runner arch toolchain compiler)
  find_program(LUMORA_MINGW_${arch} ${compiler})
  if(NOT LUMORA_MINGW_${arch})
    message(STATUS "${compiler} not found: the ${arch} runner of Windows plug-ins is not built")
    return()
  endif()
  set(LUMORA_WINDOWS_RUNNER_TREE_${arch} "" CACHE PATH
      "The ${arch} runner tree of another build to install from instead of a sub-build of this one")
  set(tree ${LUMORA_WINDOWS_RUNNER_TREE_${arch}})
  if(tree)
    get_filename_component(tree ${tree} ABSOLUTE BASE_DIR ${CMAKE_BINARY_DIR})
    lumora_check_runner_tree(${arch} ${toolchain} ${tree})
    add_custom_target(lumora_runner_${arch} ALL
      COMMAND ${CMAKE_COMMAND} --build ${tree} -j 2
      COMMAND ${CMAKE_COMMAND} --install ${tree} --prefix ${CMAKE_BINARY_DIR}
      COMMENT "Bringing the ${arch} runner of ${tree} up to date and installing it here"
      VERBATIM)
  else()
    set(fixtures "")
    if(LUMORA_TESTS)
      set(fixtures -DLUMORA_WINDOWS_FIXTURES=${LUMORA_WINDOWS_FIXTURE_FOLDER})
    endif()
    ExternalProject_Add(lumora_runner_${arch}
      SOURCE_DIR ${PROJECT_SOURCE_DIR}/runner/windows
      BINARY_DIR ${CMAKE_BINARY_DIR}/runner-${arch}
      CMAKE_GENERATOR Ninja
      CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${toolchain}
        -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX=${CMAKE_BINARY_DIR}
        -DLUMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR}
        -DLUMORA_WERROR=${LUMORA_WERROR}
        ${fixtures}
      # A few jobs of its own beside the main build's, not one per core.
      BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j 2
      BUILD_ALWAYS ON
    )
  endif()
  install(PROGRAMS ${CMAKE_BINARY_DIR}/lumora-plugin-runner-${arch}.exe DESTINATION ${LUMORA_INSTALL_LIBDIR})
endfunction()

lumora_windows_runner(i686 mingw-i686.cmake i686-w64-mingw32-g++-posix)
# A 32-bit Windows build runs 32-bit plug-ins only.
if(NOT (WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4))
  lumora_windows_runner(x86_64 mingw-x86_64.cmake x86_64-w64-mingw32-g++-posix)
endif()
