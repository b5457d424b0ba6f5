# Unity builds (CMAKE_UNITY_BUILD, which CI sets through make ... UNITY=ON):
# the sources of a target are compiled a batch at a time as one translation
# unit, so the Qt, GoogleTest and standard headers are compiled once per
# batch (CMAKE_UNITY_BUILD_BATCH_SIZE files) rather than once per file.
#
# Two files of a target cannot share a unit when both define the same name
# at file scope (a helper in an anonymous namespace, a static function, a
# constant) or the same macro. cmake/UnitySeparate.txt names such files,
# each with a number: the files of a target with the same number (not 0)
# share a unit of their own, apart from the target's other files; a file
# with 0, or alone with its number in its target, is compiled on its own (a
# file that gives a type of its anonymous namespace to a class or lambda of
# wider linkage must be: GCC reports it, -Wsubobject-linkage, once the file
# is no longer the main file of its unit). A new file that clashes so joins
# the list.

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/UnitySeparate.txt tolvane_unity_lines REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/UnitySeparate.txt)
set(TOLVANE_UNITY_SEPARATE)
foreach(line IN LISTS tolvane_unity_lines)
  string(REGEX MATCH "^([^ ]+) +([0-9]+)$" matched "${line}")
  if(NOT matched)
    message(FATAL_ERROR "cmake/UnitySeparate.txt: \"${line}\" is not \"<path> <number>\"")
  endif()
  list(APPEND TOLVANE_UNITY_SEPARATE ${CMAKE_MATCH_1})
  set(TOLVANE_UNITY_UNIT_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()

# tolvane_unity_groups(<folder>): puts the sources of every target of the
# folder, and of the folders below it, into their units.
function(tolvane_unity_groups folder)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  set(batch_size ${CMAKE_UNITY_BUILD_BATCH_SIZE})
  if(NOT batch_size)
    set(batch_size 8)
  endif()
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      continue()
    endif()
    get_target_property(target_dir ${target} SOURCE_DIR)
    # The files apart first, to count the members of each of their units.
    set(paths)
    set(apart)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(c|cpp|cxx|cc)$")
        continue()
      endif()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${target_dir})
      file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
      list(APPEND paths ${path})
      if(relative IN_LIST TOLVANE_UNITY_SEPARATE AND NOT TOLVANE_UNITY_UNIT_${relative} EQUAL 0)
        list(APPEND apart ${TOLVANE_UNITY_UNIT_${relative}})
      endif()
    endforeach()
    set(count 0)
    foreach(path IN LISTS paths)
      file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
      if(relative IN_LIST TOLVANE_UNITY_SEPARATE)
        set(unit ${TOLVANE_UNITY_UNIT_${relative}})
        set(members ${apart})
        list(FILTER members INCLUDE REGEX "^${unit}$")
        list(LENGTH members size)
        if(unit EQUAL 0 OR size LESS 2)
          # Without a group a file is compiled on its own.
          continue()
        endif()
        set(group apart_${unit})
      else()
        math(EXPR batch "${count} / ${batch_size}")
        math(EXPR count "${count} + 1")
        set(group batch_${batch})
      endif()
      set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group})
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
    # GCC's -Wsubobject-linkage reports a class of wider linkage whose base
    # or member has a type of an anonymous namespace, unless both lie in the
    # main file of the unit. In a unit no file is the main file, so every
    # TEST_F case over a fixture of an anonymous namespace would be
    # reported: the test programs, and the fakes and stand-ins of tools/
    # that they link, build without the warning in a unity build (the
    # program's own code keeps it; its files that need to be the main file
    # are compiled on their own, with 0 in the list).
    string(FIND "${target_dir}/" "${CMAKE_SOURCE_DIR}/tests/" in_tests)
    string(FIND "${target_dir}/" "${CMAKE_SOURCE_DIR}/tools/" in_tools)
    if((in_tests EQUAL 0 OR in_tools EQUAL 0) AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
  endforeach()
  get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS folders)
    tolvane_unity_groups(${sub})
  endforeach()
endfunction()
