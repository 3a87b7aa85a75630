# Builds DOS .COM programs with the host's own g++ and binutils: real-mode
# code with 32-bit operands (-m16, so a 386 at least), freestanding, linked
# at offset 100h and copied out as a flat image.
#
# The flags live here alone and reach only these custom commands: nothing of
# the host's flags gets in, and nothing of these gets out.

set(DOS_COM_DIR ${CMAKE_CURRENT_LIST_DIR})

set(DOS_COM_FLAGS
    -std=c++20 -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pie
    -fno-asynchronous-unwind-tables -fno-stack-protector -mpreferred-stack-boundary=2
    # As small as the compiler makes it: the whole program optimised as one,
    # arguments in registers, no padding. The tuning only picks among
    # instructions every 386 has; this one gives the shortest code.
    -Oz -flto -fomit-frame-pointer -mregparm=3 -malign-data=abi -mtune=pentium
    # GCC 12 warns about constant addresses below 4 KB as if they were null
    # pointers plus an offset.
    --param=min-pagesize=0
    -Wall -Wextra)
# Warnings fail this build whenever they fail the host's.
if(CMAKE_CXX_FLAGS MATCHES "-Werror")
    list(APPEND DOS_COM_FLAGS -Werror)
endif()

set(DOS_COM_LINK_FLAGS
    -nostdlib -static -Wl,-m,elf_i386 -Wl,-T,${DOS_COM_DIR}/com.ld
    -Wl,--build-id=none -Wl,--no-warn-rwx-segments)

# add_dos_com(<target> OUTPUT <file.com> SOURCES <.cpp and .S files>
#             [INCLUDES <directories>])
# One source must provide the entry _start in section .text.start.
function(add_dos_com target)
    cmake_parse_arguments(PARSE_ARGV 1 COM "" "OUTPUT" "SOURCES;INCLUDES")
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${target})
    file(MAKE_DIRECTORY ${work})
    set(includes ${COM_INCLUDES})
    list(TRANSFORM includes PREPEND -I)
    set(objects "")
    foreach(source IN LISTS COM_SOURCES)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
        cmake_path(GET source FILENAME name)
        set(object ${work}/${name}.o)
        add_custom_command(
            OUTPUT ${object}
            COMMAND ${CMAKE_CXX_COMPILER} ${DOS_COM_FLAGS} ${includes}
                    -MD -MF ${object}.d -c ${source} -o ${object}
            DEPENDS ${source}
            DEPFILE ${object}.d
            COMMENT "Compiling ${name} for DOS"
            VERBATIM COMMAND_EXPAND_LISTS)
        list(APPEND objects ${object})
    endforeach()
    add_custom_command(
        OUTPUT ${COM_OUTPUT}
        COMMAND ${CMAKE_CXX_COMPILER} ${DOS_COM_FLAGS} ${DOS_COM_LINK_FLAGS}
                -o ${work}/${target}.elf ${objects}
        COMMAND ${CMAKE_OBJCOPY} -O binary ${work}/${target}.elf ${COM_OUTPUT}
        DEPENDS ${objects} ${DOS_COM_DIR}/com.ld
        COMMENT "Linking ${COM_OUTPUT}"
        VERBATIM COMMAND_EXPAND_LISTS)
    add_custom_target(${target} ALL DEPENDS ${COM_OUTPUT})
endfunction()
