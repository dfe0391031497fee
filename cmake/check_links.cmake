# Checks the link graph of the core's layers on the built archives: no layer needs a symbol that
# only a layer it does not link defines (one above it, or beside it). LayerCheck keeps the order
# of includes; this keeps the order of calls, which an include check cannot see (a function
# declared in a lower layer's header and defined above it).
#
#   cmake -DNM=<nm> -DLAYER_FILE=<file> -P cmake/check_links.cmake
#
# LAYER_FILE (written by src/CMakeLists.txt) sets VELMORA_LAYERS and, for each layer <l>,
# VELMORA_ARCHIVE_<l> (its static library) and VELMORA_REACH_<l> (the layers it links, directly or
# through others). Exits with an error listing every symbol needed across the order.

cmake_minimum_required(VERSION 3.25)

if(NOT NM OR NOT LAYER_FILE)
    message(FATAL_ERROR "usage: cmake -DNM=<nm> -DLAYER_FILE=<file> -P check_links.cmake")
endif()
include(${LAYER_FILE})

# The external symbols of an archive whose nm type letter matches <types>, one per list entry.
# Characters a CMake variable name cannot hold become '_' (mangled names hardly have any).
function(archive_symbols archive filter types out)
    execute_process(COMMAND ${NM} ${filter} --extern-only --portability ${archive}
                    OUTPUT_VARIABLE text ERROR_VARIABLE error RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${NM} failed on ${archive}: ${error}")
    endif()
    string(REGEX REPLACE "[^A-Za-z0-9_.\n ]" "_" text "${text}")
    string(REGEX MATCHALL "(^|\n)[A-Za-z0-9_.]+ [${types}]" lines "${text}")
    list(TRANSFORM lines REPLACE "^\n?([^ ]+) .$" "\\1")
    list(REMOVE_DUPLICATES lines)
    set(${out} ${lines} PARENT_SCOPE)
endfunction()

# def_<symbol>: the layers whose archive defines it (weak definitions included: an inline
# function or template instance is defined by every layer that uses it).
foreach(layer ${VELMORA_LAYERS})
    archive_symbols(${VELMORA_ARCHIVE_${layer}} --defined-only "A-Za-z" defined)
    foreach(symbol ${defined})
        list(APPEND def_${symbol} ${layer})
    endforeach()
    set(defined_count_${layer} 0)
    list(LENGTH defined defined_count_${layer})
endforeach()

# Names in the report read better demangled, where the tool is at hand.
find_program(CXXFILT NAMES c++filt)
set(problems "")
foreach(layer ${VELMORA_LAYERS})
    if(defined_count_${layer} EQUAL 0)
        string(APPEND problems "\n  ${layer}: ${VELMORA_ARCHIVE_${layer}} defines nothing")
    endif()
    # Only strong undefined references ('U'); a weak one ('w') may stay unresolved.
    archive_symbols(${VELMORA_ARCHIVE_${layer}} --undefined-only "U" needed)
    foreach(symbol ${needed})
        if(NOT DEFINED def_${symbol} OR layer IN_LIST def_${symbol})
            continue()  # outside the core (a system or third-party library), or its own
        endif()
        set(reached FALSE)
        foreach(definer ${def_${symbol}})
            if(definer IN_LIST VELMORA_REACH_${layer})
                set(reached TRUE)
                break()
            endif()
        endforeach()
        if(NOT reached)
            list(JOIN def_${symbol} ", " definers)
            if(CXXFILT)
                execute_process(COMMAND ${CXXFILT} ${symbol} OUTPUT_VARIABLE symbol
                                OUTPUT_STRIP_TRAILING_WHITESPACE)
            endif()
            string(APPEND problems "\n  ${layer} needs ${symbol}, defined only in ${definers}")
        endif()
    endforeach()
endforeach()

if(problems)
    message(FATAL_ERROR "link check failed (a layer calls one it does not link):${problems}")
endif()
list(LENGTH VELMORA_LAYERS count)
message(STATUS "links: the ${count} layers of the core call only the layers they link")
