# Checks the one-way layers of src/: a file never includes a header of a higher layer, two folders
# of one layer never include each other, and platform conditionals live in src/platform only.
#
#   cmake -DSOURCE_DIR=<checkout> -P cmake/check_layers.cmake
#
# Exits with an error listing every offending line.

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<checkout> -P check_layers.cmake")
endif()

# Folder of src/ -> layer, from the bottom (the README's table; the libraries link the same way).
set(layer_platform 0)
set(layer_text 1)
set(layer_model 2)
set(layer_service 3)
set(layer_feed 3)
set(layer_history 3)
set(layer_betting 4)
set(layer_tables 5)
set(layer_session 6)
set(layer_client 7)
set(layer_ui 8)
set(layer_cli 8)

set(src ${SOURCE_DIR}/src)
file(GLOB_RECURSE files RELATIVE ${src} ${src}/*.h ${src}/*.cpp ${src}/*.h.in)
set(problems "")
set(edges "")

foreach(file ${files})
    string(REGEX MATCH "^[^/]+" folder "${file}")
    if(NOT DEFINED layer_${folder})
        if(file MATCHES "/")
            string(APPEND problems "\n  ${file}: folder '${folder}' has no layer")
        endif()
        continue()
    endif()
    set(own ${layer_${folder}})
    file(STRINGS ${src}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
        string(REGEX MATCH "^[^/]+" target "${included}")
        if(NOT included MATCHES "/" OR NOT DEFINED layer_${target})
            continue()  # beside the file, generated, or outside src/
        endif()
        set(theirs ${layer_${target}})
        if(own EQUAL ${layer_ui} AND NOT target STREQUAL "client" AND NOT theirs EQUAL own)
            # A front-end sees the core through the client interface alone.
            string(APPEND problems "\n  src/${file}: includes ${included}, below the client")
        endif()
        if(theirs GREATER own)
            string(APPEND problems "\n  src/${file}: includes ${included}, a higher layer")
        elseif(theirs EQUAL own AND NOT target STREQUAL folder)
            list(APPEND edges "${folder}>${target}")
            list(FIND edges "${target}>${folder}" back)
            if(back GREATER -1)
                string(APPEND problems
                       "\n  src/${file}: includes ${included}; ${target} includes ${folder} too")
            endif()
        endif()
    endforeach()
endforeach()

# Platform conditionals: only in src/platform.
file(GLOB_RECURSE code RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/tests/*.h ${SOURCE_DIR}/tests/*.cpp
     ${SOURCE_DIR}/sim/*.h ${SOURCE_DIR}/sim/*.cpp ${SOURCE_DIR}/bench/*.h ${SOURCE_DIR}/bench/*.cpp
     ${SOURCE_DIR}/examples/*.cpp)
foreach(file ${code})
    if(file MATCHES "^src/platform/")
        continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${file} conditionals REGEX "^[ \t]*#[ \t]*(if|ifdef|ifndef|elif).*(_WIN32|__unix__|__linux__)")
    foreach(line ${conditionals})
        string(APPEND problems "\n  ${file}: platform conditional outside src/platform: ${line}")
    endforeach()
endforeach()

if(problems)
    message(FATAL_ERROR "layer check failed:${problems}")
endif()
list(LENGTH files count)
message(STATUS "layers: ${count} files of src/ include downwards only")
