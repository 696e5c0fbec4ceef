# The program's folders, bottom to top, each with the folders it is built
# on: its library links to them, and it includes and calls them and what
# they are built on, nothing else. The build, its link checks, the unit
# test programs and the include check (check_include_direction.cmake) all
# take the folders from here: a new folder is one line in this list.
#
# <folder>:<the folders it is built on, comma-separated>
set(DTW_LAYERS
    dos:
    formats:dos
    platform:formats
    screen:platform
    failure:screen
    fileio:failure
    recordfiles:fileio
    sharedtext:recordfiles
    store:sharedtext
    counting:store
    listing:store
    bulletin:store
    storetools:store
    run:counting,listing,bulletin,storetools)

# DTW_LAYER_FOLDERS: the folders in the order above; DTW_BUILT_ON_<folder>:
# the folders its line names; DTW_BELOW_<folder>: every folder it may see,
# those and what they are built on, bottom to top.
set(DTW_LAYER_FOLDERS)
foreach(layer IN LISTS DTW_LAYERS)
  string(REPLACE ":" ";" layer "${layer}")
  list(GET layer 0 folder)
  set(built_on)
  list(LENGTH layer parts)
  if(parts GREATER 1)
    list(GET layer 1 built_on)
    string(REPLACE "," ";" built_on "${built_on}")
  endif()
  set(below)
  foreach(lower IN LISTS built_on)
    if(NOT lower IN_LIST DTW_LAYER_FOLDERS)
      message(FATAL_ERROR "cmake/layers.cmake: ${folder} is built on ${lower}, "
                          "which is not a folder listed before it")
    endif()
    list(APPEND below ${DTW_BELOW_${lower}} ${lower})
  endforeach()
  list(REMOVE_DUPLICATES below)
  # Bottom to top, as the folders are listed.
  set(ordered)
  foreach(lower IN LISTS DTW_LAYER_FOLDERS)
    if(lower IN_LIST below)
      list(APPEND ordered ${lower})
    endif()
  endforeach()
  set(DTW_BUILT_ON_${folder} ${built_on})
  set(DTW_BELOW_${folder} ${ordered})
  list(APPEND DTW_LAYER_FOLDERS ${folder})
endforeach()
unset(built_on)
unset(below)
unset(ordered)
