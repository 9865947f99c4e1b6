# How the build finds its parts: every folder with a CMakeLists.txt of its own
# is added, the others are passed over.

# Adds each folder named (relative to the current source folder) that has a
# CMakeLists.txt, in the order given.
function(clickvane_add_folders)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Adds every folder directly below the current source folder that has a
# CMakeLists.txt (one benchmark or one fuzzer each).
function(clickvane_add_child_folders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  clickvane_add_folders(${children})
endfunction()
