# One static library per folder of the core: velmora_<folder> from src/<folder>/*.cpp.
#
#   velmora_layer(<folder> [PUBLIC_LAYERS <folder>...] [PRIVATE_LAYERS <folder>...]
#                 [PUBLIC <target>...] [PRIVATE <target>...])
#
# The layers are the lower ones it calls into: PUBLIC_LAYERS those its headers include, so that
# their usage requirements reach whoever includes ours, PRIVATE_LAYERS those only its sources do.
# Likewise PUBLIC third-party libraries are the ones its own headers include, PRIVATE the rest.
# Each layer is recorded with what it links, for the link check (cmake/check_links.cmake).
function(velmora_layer folder)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PUBLIC_LAYERS;PRIVATE_LAYERS;PUBLIC;PRIVATE")
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    # A platform facility is one header with one implementation per system beside it:
    # foo_posix.cpp here, foo_windows.cpp for Windows; the build takes the one for the target.
    if(WIN32)
        list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
    else()
        list(FILTER sources EXCLUDE REGEX "_windows\\.cpp$")
    endif()
    set(target velmora_${folder})
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    set(public_layers ${arg_PUBLIC_LAYERS})
    set(private_layers ${arg_PRIVATE_LAYERS})
    list(TRANSFORM public_layers PREPEND velmora_)
    list(TRANSFORM private_layers PREPEND velmora_)
    target_link_libraries(${target}
        PUBLIC ${public_layers} ${arg_PUBLIC}
        PRIVATE ${private_layers} ${arg_PRIVATE})
    set_property(GLOBAL APPEND PROPERTY VELMORA_LAYERS ${folder})
    set_property(GLOBAL PROPERTY VELMORA_LAYER_LINKS_${folder}
                 ${arg_PUBLIC_LAYERS} ${arg_PRIVATE_LAYERS})
endfunction()

# Every layer <folder> reaches through its links, itself left out (a static library's private
# links are linked into the program all the same).
function(velmora_layer_reach folder out)
    set(reach "")
    get_property(todo GLOBAL PROPERTY VELMORA_LAYER_LINKS_${folder})
    while(todo)
        list(POP_FRONT todo next)
        if(NOT next IN_LIST reach)
            list(APPEND reach ${next})
            get_property(below GLOBAL PROPERTY VELMORA_LAYER_LINKS_${next})
            list(APPEND todo ${below})
        endif()
    endwhile()
    set(${out} ${reach} PARENT_SCOPE)
endfunction()
