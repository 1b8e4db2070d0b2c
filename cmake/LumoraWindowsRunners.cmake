# The runners of Windows DLL plug-ins, i686 for *.spi and x86-64 for *.sph,
# cross-built with mingw-w64 as sub-builds of the Linux and the Windows
# builds, so that they land and install beside the viewer. With the tests,
# the same sub-builds make the Windows fixture plug-ins.
include(ExternalProject)

set(LUMORA_WINDOWS_FIXTURE_DIR ${CMAKE_BINARY_DIR}/tests/fixtures/windows CACHE INTERNAL "")

function(lumora_windows_runner arch toolchain compiler)
  find_program(LUMORA_MINGW_${arch} ${compiler})
  if(NOT LUMORA_MINGW_${arch})
    message(STATUS "${compiler} not found: the ${arch} runner of Windows plug-ins is not built")
    return()
  endif()
  set(fixtures "")
  if(LUMORA_TESTS)
    set(fixtures -DLUMORA_WINDOWS_FIXTURES=${LUMORA_WINDOWS_FIXTURE_DIR})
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
  install(PROGRAMS ${CMAKE_BINARY_DIR}/lumora-plugin-runner-${arch}.exe DESTINATION ${LUMORA_INSTALL_LIBDIR})
endfunction()

lumora_windows_runner(i686 mingw-i686.cmake i686-w64-mingw32-g++-posix)
# A 32-bit Windows build runs 32-bit plug-ins only.
if(NOT (WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4))
  lumora_windows_runner(x86_64 mingw-x86_64.cmake x86_64-w64-mingw32-g++-posix)
endif()
