# Gives target the header-only library that the Debian package debian installs: its CMake
# package (package, target imported) where the system has one, else, cross-compiling, the
# host's copy of its headers (header names one, as included, e.g. CLI/CLI.hpp). The target
# system has no packages of its own, and the host's whole include folder must not reach the
# cross build: the header's top folder is copied into host-include, which holds only these.
function(qev_header_only target package imported header debian)
  find_package(${package} CONFIG QUIET)
  if(TARGET ${imported})
    target_link_libraries(${target} PUBLIC ${imported})
  elseif(CMAKE_CROSSCOMPILING)
    find_path(QEV_HOST_${package}_INCLUDE ${header} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
    if(NOT QEV_HOST_${package}_INCLUDE)
      message(FATAL_ERROR "${target} needs the headers of ${debian}")
    endif()
    string(REGEX REPLACE "/.*" "" top ${header})
    set(include ${CMAKE_BINARY_DIR}/host-include)
    file(COPY ${QEV_HOST_${package}_INCLUDE}/${top} DESTINATION ${include})
    target_include_directories(${target} SYSTEM PUBLIC ${include})
  endif()
endfunction()
