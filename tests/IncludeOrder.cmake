# Checks the layering by the includes themselves (a header-only use links nothing, so the
# library targets alone would not show it): a folder of src/ includes only itself and the
# folders listed before it in src/CMakeLists.txt, a folder of src/platform/ only those before
# it in src/platform/CMakeLists.txt, and the relay only data/ and platform/ of src/.
#   cmake -DSOURCE_DIR=<repository> -P IncludeOrder.cmake

function(folder_order listFile outVar)
  file(STRINGS ${listFile} lines REGEX "^add_subdirectory\\(")
  set(order "")
  foreach(line ${lines})
    string(REGEX REPLACE "^add_subdirectory\\(([^)]+)\\).*" "\\1" name "${line}")
    list(APPEND order ${name})
  endforeach()
  set(${outVar} ${order} PARENT_SCOPE)
endfunction()

folder_order(${SOURCE_DIR}/src/CMakeLists.txt order)
folder_order(${SOURCE_DIR}/src/platform/CMakeLists.txt platformOrder)
set(faults "")

# Appends to `faults` every include of `file` into a folder of `order` placed after `limit`
# (every one when `limit` is -1 and `allowed` does not name it). `prefix` is what the
# included path starts with before the folder's name ("" or "platform/").
function(check_file file order limit allowed prefix)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" path "${line}")
    if(NOT path MATCHES "^${prefix}([^/]+)/")
      continue()
    endif()
    set(target ${CMAKE_MATCH_1})
    list(FIND order ${target} index)
    if(index EQUAL -1)
      continue()
    endif()
    list(FIND allowed ${target} isAllowed)
    if((limit EQUAL -1 AND isAllowed EQUAL -1) OR (NOT limit EQUAL -1 AND index GREATER limit))
      file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
      string(APPEND faults "\n  ${shown} includes \"${path}\"")
    endif()
  endforeach()
  set(faults "${faults}" PARENT_SCOPE)
endfunction()

list(LENGTH order count)
math(EXPR last "${count} - 1")
foreach(position RANGE ${last})
  list(GET order ${position} folder)
  file(GLOB_RECURSE files ${SOURCE_DIR}/src/${folder}/*.h ${SOURCE_DIR}/src/${folder}/*.cpp ${SOURCE_DIR}/src/${folder}/*.c)
  foreach(file ${files})
    check_file(${file} "${order}" ${position} "" "")
  endforeach()
endforeach()

list(LENGTH platformOrder count)
math(EXPR last "${count} - 1")
foreach(position RANGE ${last})
  list(GET platformOrder ${position} folder)
  file(GLOB_RECURSE files ${SOURCE_DIR}/src/platform/${folder}/*.h ${SOURCE_DIR}/src/platform/${folder}/*.cpp)
  foreach(file ${files})
    check_file(${file} "${platformOrder}" ${position} "" "platform/")
  endforeach()
endforeach()

file(GLOB_RECURSE files ${SOURCE_DIR}/relay/*.h ${SOURCE_DIR}/relay/*.cpp)
foreach(file ${files})
  check_file(${file} "${order}" -1 "data;platform" "")
endforeach()

if(faults)
  message(FATAL_ERROR "includes against the layering:${faults}")
endif()
message(STATUS "every include follows the layering")
